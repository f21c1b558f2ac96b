// Ray-traced built-ins: occlusion() and indirectdiffuse(), sampling the hemisphere over a normal
// with rays the renderer traces.
#include "BuiltinSupport.h"
#include "BuiltinTable.h"

#include "Vm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace lumenfold::sl {

using support::mixBits;

namespace {

struct Options {
    int samples = 16;
    float maxDist = 1e30f;
    float coneAngle = static_cast<float>(std::numbers::pi / 2);
};

// The options after the fixed arguments: (type, slot) pairs of name and value.
Options readOptions(Exec& x, int lane, float samples, const int32_t* pairs, int count) {
    Options o;
    if (samples >= 1)
        o.samples = static_cast<int>(std::min(samples, 4096.0f));
    for (int k = 0; k + 3 < count * 2; k += 4) {
        if (pairs[k] != 's' || pairs[k + 2] != 'f')
            continue;
        std::string_view name = x.str(pairs[k + 1], lane);
        float v = x.f(pairs[k + 3], lane);
        if (!(v == v))
            continue;
        if (name == "samples" && v >= 1)
            o.samples = static_cast<int>(std::min(v, 4096.0f));
        else if (name == "maxdist" && v > 0)
            o.maxDist = v;
        else if (name == "coneangle" && v > 0)
            o.coneAngle = std::min(v, static_cast<float>(std::numbers::pi / 2));
    }
    return o;
}

// Directions over the cone around n, cosine-weighted and stratified; the jitter comes from the
// point itself, so a picture does not depend on the order points are shaded in.
template <class Fn>
void eachDirection(const float P[3], const float n[3], const Options& o, Fn fn) {
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0))
        return;
    float w[3] = {n[0] / len, n[1] / len, n[2] / len};
    float a[3] = {std::fabs(w[0]) > 0.9f ? 0.0f : 1.0f, std::fabs(w[0]) > 0.9f ? 1.0f : 0.0f, 0};
    float u[3] = {a[1] * w[2] - a[2] * w[1], a[2] * w[0] - a[0] * w[2], a[0] * w[1] - a[1] * w[0]};
    float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (float& c : u)
        c /= ul;
    float v[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
    uint32_t bits[3];
    std::memcpy(bits, P, sizeof bits);
    uint32_t seed = mixBits(bits[0] ^ mixBits(bits[1] ^ mixBits(bits[2])));
    int rows = std::max(1, static_cast<int>(std::sqrt(static_cast<float>(o.samples))));
    int cols = std::max(1, o.samples / rows);
    float sinMax = std::sin(o.coneAngle);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            seed = mixBits(seed + 0x9e3779b9u);
            float r1 = (static_cast<float>(i) + static_cast<float>(seed >> 8) / 16777216.0f) /
                       static_cast<float>(rows);
            seed = mixBits(seed + 0x9e3779b9u);
            float r2 = (static_cast<float>(j) + static_cast<float>(seed >> 8) / 16777216.0f) /
                       static_cast<float>(cols);
            float sinT = sinMax * std::sqrt(r1);
            float cosT = std::sqrt(std::max(0.0f, 1 - sinT * sinT));
            float phi = 2 * static_cast<float>(std::numbers::pi) * r2;
            float cu = sinT * std::cos(phi), cv = sinT * std::sin(phi);
            float d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = u[k] * cu + v[k] * cv + w[k] * cosT;
            fn(d);
        }
}

int sampleCount(const Options& o) {
    int rows = std::max(1, static_cast<int>(std::sqrt(static_cast<float>(o.samples))));
    return rows * std::max(1, o.samples / rows);
}

void get3(Exec& x, int32_t slot, int l, float out[3]) {
    for (int k = 0; k < 3; ++k)
        out[k] = x.f(slot + k, l);
}

// The normal of the hemisphere: N turned towards the viewer when it points away (as
// faceforward(N, I) would), so a surface seen from its back gathers on the side that is seen.
// A light shader's I is the lit surface's.
void facingNormal(Exec& x, int32_t slot, int l, float N[3]) {
    get3(x, slot, l, N);
    float d = 0;
    for (int k = 0; k < 3; ++k)
        d += N[k] * x.f(global::I + k, l);
    if (d > 0)
        for (int k = 0; k < 3; ++k)
            N[k] = -N[k];
}

// occlusion(P, N, samples, ...): the share of the hemisphere over N that other surfaces hide.
void occlusion(Exec& x, const int32_t* o, int n, int first) {
    for (int l = 0; l < x.lanes(); ++l) {
        if (!x.active(l))
            continue;
        float P[3], N[3];
        get3(x, o[first], l, P);
        facingNormal(x, o[first + 1], l, N);
        Options opt = readOptions(x, l, x.f(o[first + 2], l), o + first + 3, (n - first - 3) / 2);
        float hidden = 0;
        if (x.services())
            eachDirection(P, N, opt, [&](const float* d) {
                hidden += 1 - x.services()->transmission(P, d, opt.maxDist);
            });
        x.f(o[0], l) = hidden / static_cast<float>(sampleCount(opt));
    }
}

// indirectdiffuse(P, N, samples, ...): the light other surfaces send towards P over the
// hemisphere, one bounce (rays that indirect light itself traces see none).
void indirectDiffuse(Exec& x, const int32_t* o, int n) {
    for (int l = 0; l < x.lanes(); ++l) {
        if (!x.active(l))
            continue;
        float P[3], N[3], sum[3] = {0, 0, 0};
        get3(x, o[1], l, P);
        facingNormal(x, o[2], l, N);
        Options opt = readOptions(x, l, x.f(o[3], l), o + 4, (n - 4) / 2);
        if (x.services() && x.services()->rayDepth() == 0)
            eachDirection(P, N, opt, [&](const float* d) {
                float c[3];
                x.services()->trace(x, l, P, d, c);
                for (int k = 0; k < 3; ++k)
                    sum[k] += c[k];
            });
        for (int k = 0; k < 3; ++k)
            x.f(o[0] + k, l) = sum[k] / static_cast<float>(sampleCount(opt));
    }
}

} // namespace

void addRayBuiltins(std::vector<Builtin>& t) {
    using namespace support;
    auto add = [&](const char* name, const char* sig, BuiltinFn fn, int flags = 0) {
        t.push_back({name, sig, fn, flags});
    };
    add(
        "trace", "c:pv", FN {
            EACH(float P[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
                 float R[3] = {A(2), x.f(o[2] + 1, l), x.f(o[2] + 2, l)}; float out[3] = {0, 0, 0};
                 if (x.services()) x.services()->trace(x, l, P, R, out);
                 put(x, o[0], l, V3{out[0], out[1], out[2]}));
        });

    t.push_back(
        {"occlusion", "f:pnf*", [](Exec& x, const int32_t* o, int n) { occlusion(x, o, n, 1); }});
    // The form with a map name (renderers that read occlusion from depth maps): traced here too.
    t.push_back(
        {"occlusion", "f:spnf*", [](Exec& x, const int32_t* o, int n) { occlusion(x, o, n, 2); }});
    t.push_back({"indirectdiffuse", "c:pnf*", indirectDiffuse});
    // The ray queries of BMRT's shading language: how many bounces led here, whether this is a
    // shadow ray (rendrib never shades for one), and how much light gets from one point to another.
    add(
        "raylevel", "f:", FN {
            float depth = x.services() ? static_cast<float>(x.services()->rayDepth()) : 0.0f;
            EACH(A(0) = depth);
        });
    add(
        "isshadowray", "f:", FN { EACH(A(0) = 0); });
    add(
        "visibility", "c:pp", FN {
            EACH(float from[3], to[3], d[3]; get3(x, o[1], l, from); get3(x, o[2], l, to);
                 for (int k = 0; k < 3; ++k) d[k] = to[k] - from[k];
                 float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                 float through = x.services() && dist > 0
                                     ? x.services()->transmission(from, d, dist * 0.9999f)
                                     : 1.0f;
                 for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = through);
        });
}

} // namespace lumenfold::sl
