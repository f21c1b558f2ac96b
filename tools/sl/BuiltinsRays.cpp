// Ray-traced built-ins: occlusion() and indirectdiffuse(), sampling the hemisphere over a normal
// with rays the renderer traces.
#include "BuiltinTable.h"

#include "Vm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace lumenfold::sl {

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

uint32_t mixBits(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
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

// occlusion(P, N, samples, ...): the share of the hemisphere over N that other surfaces hide.
void occlusion(Exec& x, const int32_t* o, int n, int first) {
    for (int l = 0; l < x.lanes(); ++l) {
        if (!x.active(l))
            continue;
        float P[3], N[3];
        get3(x, o[first], l, P);
        get3(x, o[first + 1], l, N);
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
        get3(x, o[2], l, N);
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
    t.push_back({"occlusion", "f:pnf*", [](Exec& x, const int32_t* o, int n) {
                     occlusion(x, o, n, 1);
                 }});
    // The form with a map name (renderers that read occlusion from depth maps): traced here too.
    t.push_back({"occlusion", "f:spnf*", [](Exec& x, const int32_t* o, int n) {
                     occlusion(x, o, n, 2);
                 }});
    t.push_back({"indirectdiffuse", "c:pnf*", indirectDiffuse});
}

} // namespace lumenfold::sl
