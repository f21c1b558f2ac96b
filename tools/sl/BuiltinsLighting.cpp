// The built-ins of lighting: ambient, diffuse, specular, phong and specularbrdf over the lights
// that shine on the point.
#include "BuiltinSupport.h"
#include "BuiltinTable.h"

namespace lumenfold::sl {

using namespace support;

namespace {

// Runs f(lane, light, L towards the light, Cl) for every non-ambient light within 90 degrees of
// the normal at each active lane, after its shadow.
template <class Fn> void eachLight(Exec& x, const V3* normals, Fn fn) {
    auto& lights = x.lights();
    for (auto& s : lights) {
        if (s.ambient)
            continue;
        each(x, [&](int l) {
            // Tests run from cheap to costly, so a shadow is asked for just where the light
            // reaches the lane and lies on the normal's side.
            if (!s.lit[l])
                return;
            // The stored direction runs from the light to the point, so it is reversed.
            V3 L{-s.L[0][l], -s.L[1][l], -s.L[2][l]};
            V3 Ln = norm(L);
            if (dot(Ln, normals[l]) < 0)
                return;
            // The flag stays with the light and the lane, so a later diffuse, specular or phong
            // finds the shadow already done. Cl is read after this step so that it includes any
            // change the shadow made.
            if (!s.shadowDone[l]) {
                s.shadowDone[l] = 1;
                x.services()->shadow(x, s, l);
            }
            fn(l, Ln, V3{s.Cl[0][l], s.Cl[1][l], s.Cl[2][l]});
        });
    }
}

} // namespace

void addLightingBuiltins(std::vector<Builtin>& t) {
    auto add = [&](const char* name, const char* sig, BuiltinFn fn, int flags = 0) {
        t.push_back({name, sig, fn, flags});
    };
    // lighting
    add(
        "ambient", "c:",
        FN {
            EACH(put(x, o[0], l, V3{}));
            for (auto& s : x.lights())
                if (s.ambient)
                    EACH(put(x, o[0], l, get(x, o[0], l) + V3{s.Cl[0][l], s.Cl[1][l], s.Cl[2][l]}));
        },
        builtin_flag::Lights);
    // The result is built up in its own slot, so it must be cleared before the first light; lanes
    // without light stay black.
    add(
        "diffuse", "c:n",
        FN {
            V3 nn[kMaxLanes];
            EACH(nn[l] = norm(get(x, o[1], l)); put(x, o[0], l, V3{}));
            eachLight(x, nn, [&](int l, V3 L, V3 Cl) {
                put(x, o[0], l, get(x, o[0], l) + Cl * dot(L, nn[l]));
            });
        },
        builtin_flag::Lights);
    add(
        "specular", "c:nvf",
        FN {
            V3 nn[kMaxLanes];
            EACH(nn[l] = norm(get(x, o[1], l)); put(x, o[0], l, V3{}));
            eachLight(x, nn, [&](int l, V3 L, V3 Cl) {
                V3 H = norm(L + norm(get(x, o[2], l)));
                // Keeps a roughness of 0 from dividing by zero below.
                float r = std::max(A(3), 1e-6f);
                // A smaller roughness gives a tighter highlight: 0.1 makes the exponent 80, and 1
                // makes it 8. The maximum keeps a negative base out of pow.
                float k = std::pow(std::max(dot(nn[l], H), 0.0f), 8 / r);
                put(x, o[0], l, get(x, o[0], l) + Cl * k);
            });
        },
        builtin_flag::Lights);
    add(
        "phong", "c:nvf",
        FN {
            V3 nn[kMaxLanes];
            EACH(nn[l] = norm(get(x, o[1], l)); put(x, o[0], l, V3{}));
            eachLight(x, nn, [&](int l, V3 L, V3 Cl) {
                V3 V = norm(get(x, o[2], l));
                V3 I = V * -1.0f;
                // The view ray mirrored at the normal, compared with the light's direction; unlike
                // roughness in specular, the last argument is the exponent itself, so larger is
                // tighter.
                V3 R = I - nn[l] * (2 * dot(I, nn[l]));
                float k = std::pow(std::max(dot(R, L), 0.0f), A(3));
                put(x, o[0], l, get(x, o[0], l) + Cl * k);
            });
        },
        builtin_flag::Lights);
    // The term of specular for one light whose direction the caller passes in. It takes the colour
    // from the global Cl, loops over no lights and does no shadow, hence no Lights flag.
    add(
        "specularbrdf", "c:vnvf", FN {
            EACH(V3 L = norm(get(x, o[1], l)); V3 N = norm(get(x, o[2], l));
                 V3 V = norm(get(x, o[3], l)); V3 H = norm(L + V); float r = std::max(A(4), 1e-6f);
                 float k = std::pow(std::max(dot(N, H), 0.0f), 8 / r);
                 put(x, o[0], l, get(x, global::Cl, l) * k));
        });
}

} // namespace lumenfold::sl
