#pragma once

// What the built-ins of every area share: three-component values, the lanes of a run,
// derivatives, and the macros that keep the tables short. Only the Builtins*.cpp files include
// it.
#include "Program.h"
#include "Vm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumenfold::sl::support {

// An integer hash in which every input bit flips about half of the output bits: the seed of noise,
// random and ray sampling.
inline uint32_t mixBits(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

struct V3 {
    float x = 0, y = 0, z = 0;
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline V3 operator*(V3 a, V3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float len(V3 a) {
    return std::sqrt(dot(a, a));
}
inline V3 norm(V3 a) {
    float l = len(a);
    return l > 0 ? a * (1 / l) : a;
}

inline V3 get(Exec& x, int32_t slot, int l) {
    return {x.f(slot, l), x.f(slot + 1, l), x.f(slot + 2, l)};
}
inline void put(Exec& x, int32_t slot, int l, V3 v) {
    x.f(slot, l) = v.x;
    x.f(slot + 1, l) = v.y;
    x.f(slot + 2, l) = v.z;
}

template <class Fn> void each(Exec& x, Fn fn) {
    for (int l = 0; l < x.lanes(); ++l)
        if (x.active(l))
            fn(l);
}

// A float used as an index, kept in 0..hi (NaN and huge values included).
inline int toIndex(float v, int hi) {
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(hi)));
}

// Derivatives.

// The change of a value from lane 0 to lane `along` (1: u, 2: v), per unit of u or v.
inline float diff(Exec& x, int32_t slot, int along) {
    if (x.lanes() <= along)
        return 0;
    float d = x.f(along == 1 ? global::du : global::dv, 0);
    if (d == 0)
        return 0;
    return (x.f(slot, along) - x.f(slot, 0)) / d;
}

// How much a value changes over the pixel: its changes along u and v over du and dv.
inline float filterWidth(Exec& x, int32_t slot) {
    return std::fabs(diff(x, slot, 1) * x.f(global::du, 0)) +
           std::fabs(diff(x, slot, 2) * x.f(global::dv, 0));
}

inline float smoothstepf(float a, float b, float v) {
    if (a == b)
        return v < a ? 0.0f : 1.0f;
    float t = std::clamp((v - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

} // namespace lumenfold::sl::support

#define FN [](Exec & x, const int32_t* o, [[maybe_unused]] int n)
#define EACH(...) each(x, [&](int l) { __VA_ARGS__; })
#define A(k) x.f(o[k], l)
