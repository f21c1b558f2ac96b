// The built-ins of texture look-ups: texture, environment and shadow maps.
#include "BuiltinSupport.h"
#include "BuiltinTable.h"

namespace lumenfold::sl {

using namespace support;

namespace {} // namespace

// Each entry pairs a name with a signature: the result's type, a colon, then the argument types.
// The two forms of texture and of environment share a name and differ in that result type, f or c.
// In the bodies l is the lane, o[0] the result's slot and o[1] onwards the arguments' slots in
// signature order.
void addTextureBuiltins(std::vector<Builtin>& t) {
    auto add = [&](const char* name, const char* sig, BuiltinFn fn, int flags = 0) {
        t.push_back({name, sig, fn, flags});
    };
    // textures: name, channel, coordinates, blur, width
    add(
        "texture", "f:sfffff", FN {
            EACH(float v = 0; if (x.services()) x.services()->texture(
                x.str(o[1], l), toIndex(A(2), 3), A(3), A(4), A(5), A(6), &v, 1);
                 A(0) = v);
        });
    // The colour form asks for three channels in one call; v starts at zero, so with no renderer
    // services the result is black.
    add(
        "texture", "c:sfffff", FN {
            EACH(float v[3] = {0, 0, 0}; if (x.services()) x.services()->texture(
                x.str(o[1], l), toIndex(A(2), 3), A(3), A(4), A(5), A(6), v, 3);
                 put(x, o[0], l, V3{v[0], v[1], v[2]}));
        });
    // A vector fills three consecutive slots, so A(3) is only its first component and the other
    // two are read at o[3] + 1 and o[3] + 2.
    add(
        "environment", "f:sfvff", FN {
            EACH(float v = 0; float R[3] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l)};
                 if (x.services()) x.services()->environment(x.str(o[1], l), toIndex(A(2), 3), R,
                                                             A(4), &v, 1);
                 A(0) = v);
        });
    add(
        "environment", "c:sfvff", FN {
            EACH(float v[3] = {0, 0, 0}; float R[3] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l)};
                 if (x.services()) x.services()->environment(x.str(o[1], l), toIndex(A(2), 3), R,
                                                             A(4), v, 3);
                 put(x, o[0], l, V3{v[0], v[1], v[2]}));
        });
    // Without renderer services the result is 0.
    add(
        "shadow", "f:sfpff", FN {
            EACH(float P[3] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l)};
                 A(0) =
                     x.services() ? x.services()->shadowMap(x.str(o[1], l), P, A(4), A(5)) : 0.0f);
        });
}

} // namespace lumenfold::sl
