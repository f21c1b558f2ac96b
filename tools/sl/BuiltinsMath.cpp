// The built-ins of arithmetic: functions of floats (and per component of triples), derivatives,
// noise, random and spline.
#include "BuiltinSupport.h"
#include "BuiltinTable.h"

#include <cstring>
#include <map>
#include <numbers>
#include <string>

namespace lumenfold::sl {

using namespace support;

namespace {

// Noise.

uint32_t hash3(int x, int y, int z, uint32_t seed) {
    // Unsigned arithmetic makes negative coordinates and overflow wrap in a defined way. The
    // multipliers differ so that swapped coordinates, such as (1, 2, 0) and (2, 1, 0), enter the
    // mix as different sums.
    return mixBits(static_cast<uint32_t>(x) * 0x8da6b343U ^ static_cast<uint32_t>(y) * 0xd8163841U ^
                   static_cast<uint32_t>(z) * 0xcb1ab31fU ^ seed);
}
// A lattice cell for any coordinate: NaN and huge values never reach a float-to-int conversion.
int cellOf(float v) {
    if (!(v == v))
        return 0;
    // floor comes before the conversion because int truncates towards 0: -0.5 belongs to cell -1,
    // not 0. The limit also leaves room for the + 1 of the neighbouring cell.
    return static_cast<int>(std::clamp(std::floor(v), -1e9f, 1e9f));
}
int wrap(int c, int period) {
    // A period of 0 or below means not periodic.
    if (period <= 0)
        return c;
    // The remainder takes the sign of c, so -1 with period 4 gives -1 and is moved up to 3.
    // Without that the pattern would break at 0.
    int m = c % period;
    return m < 0 ? m + period : m;
}
float gradient(uint32_t h, float x, float y, float z) {
    // The hash picks one of twelve directions, from the middle of a cube to its edges; the result
    // is the dot product of that direction with the offset (x, y, z).
    switch (h % 12) {
    case 0:
        return x + y;
    case 1:
        return -x + y;
    case 2:
        return x - y;
    case 3:
        return -x - y;
    case 4:
        return x + z;
    case 5:
        return -x + z;
    case 6:
        return x - z;
    case 7:
        return -x - z;
    case 8:
        return y + z;
    case 9:
        return -y + z;
    case 10:
        return y - z;
    default:
        return -y - z;
    }
}
// Gradient noise in [0, 1] (0.5 at the lattice points), periodic where a period is above 0.
float perlin(float px, float py, float pz, uint32_t seed, const int period[3] = nullptr) {
    int x0 = cellOf(px), y0 = cellOf(py), z0 = cellOf(pz);
    float fx = px - std::floor(px), fy = py - std::floor(py), fz = pz - std::floor(pz);
    // An infinite or NaN coordinate has no fraction; 0 keeps the result a finite number.
    if (!(fx == fx))
        fx = 0;
    if (!(fy == fy))
        fy = 0;
    if (!(fz == fz))
        fz = 0;
    // Runs from 0 to 1 with zero slope and zero curvature at both ends, so neighbouring cells join
    // without a visible crease.
    auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    float u = fade(fx), v = fade(fy), w = fade(fz);
    float corner[8];
    for (int k = 0; k < 8; ++k) {
        // The bits of k are the corner's steps in x, y and z: k = 5 is the corner (1, 0, 1). The
        // blends below rely on this numbering.
        int dx = k & 1, dy = (k >> 1) & 1, dz = (k >> 2) & 1;
        int cx = x0 + dx, cy = y0 + dy, cz = z0 + dz;
        // The cell is wrapped, not the position, so the fraction stays exact. With period 4 the
        // far corner of cell 3 is cell 0, and the two ends meet.
        if (period) {
            cx = wrap(cx, period[0]);
            cy = wrap(cy, period[1]);
            cz = wrap(cz, period[2]);
        }
        // The offset runs from the corner to the point, so at a lattice point the one corner with
        // full weight contributes 0.
        corner[k] =
            gradient(hash3(cx, cy, cz, seed), fx - float(dx), fy - float(dy), fz - float(dz));
    }
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    // Pairs of corners that differ in x are blended first, then in y, then in z.
    float x00 = lerp(corner[0], corner[1], u), x10 = lerp(corner[2], corner[3], u);
    float x01 = lerp(corner[4], corner[5], u), x11 = lerp(corner[6], corner[7], u);
    float n = lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
    // The blend is centred on 0; it is moved to a centre of 0.5, and the clamp guarantees the
    // range.
    return std::clamp(0.5f + 0.5f * n, 0.0f, 1.0f);
}
// noise over 1 to 4 dimensions (w < 0 dims: unused), one channel per seed.
float noiseAt(const float* p, int dims, uint32_t seed, const float* periods = nullptr) {
    int per[3] = {0, 0, 0};
    int wper = 0;
    if (periods) {
        // Periods are whole cells: 2.5 counts as 2, and anything below 1, or NaN, becomes 0, which
        // turns wrapping off for that axis.
        for (int k = 0; k < std::min(dims, 3); ++k)
            per[k] = std::max(0, cellOf(periods[k]));
        if (dims == 4)
            wper = std::max(0, cellOf(periods[3]));
    }
    float x = p[0], y = dims > 1 ? p[1] : 0.0f, z = dims > 2 ? p[2] : 0.0f;
    // At z = 0 the value would be 0.5 at each pair of whole numbers. The periodic form stays at z
    // = 0, so noise and pnoise differ in two dimensions even with a long period.
    if (dims == 2 && !periods) // keep the plane off the lattice's zero plane
        z = 0.5f;
    if (dims < 4)
        return perlin(x, y, z, seed, periods ? per : nullptr);
    // The fourth dimension blends two three-dimensional noises, one for each neighbouring whole w,
    // told apart by their seeds.
    float wv = p[3];
    int w0 = cellOf(wv);
    float fw = wv - std::floor(wv);
    if (!(fw == fw))
        fw = 0;
    // The slope is 0 at both ends, so there is no kink where w passes from one pair of slices to
    // the next.
    float t = fw * fw * (3 - 2 * fw);
    // The slice is wrapped before it enters the seed: with period 3, w = 2.5 blends slices 2 and
    // 0, so the pattern closes.
    float a = perlin(x, y, z, seed ^ mixBits(static_cast<uint32_t>(wrap(w0, wper))),
                     periods ? per : nullptr);
    float b = perlin(x, y, z, seed ^ mixBits(static_cast<uint32_t>(wrap(w0 + 1, wper))),
                     periods ? per : nullptr);
    return a + (b - a) * t;
}
float cellAt(const float* p, int dims, uint32_t seed) {
    // Unused dimensions stay 0, so each shape can share one hash.
    int c[4] = {0, 0, 0, 0};
    for (int k = 0; k < dims; ++k)
        c[k] = cellOf(p[k]);
    // The result is constant within a cell. The shift leaves 24 bits, which a float holds exactly,
    // and dividing by 2 to the 24th gives a value from 0 up to but not including 1.
    return static_cast<float>(
               mixBits(hash3(c[0], c[1], c[2], seed) ^ mixBits(static_cast<uint32_t>(c[3]))) >> 8) /
           16777216.0f;
}

// One seed per component, so the channels of a colour are unrelated. The float forms use the
// first, so noise as a float equals the first component of noise as a colour at the same place.
const uint32_t kSeeds[3] = {0x1234567u, 0x89abcdeu, 0x5bd1e995u};

// Per component.

float fAbs(float v) {
    // This and the functions below are named so that they can be template arguments of
    // perComponent; where a float built-in has the same rule written out, a change belongs in
    // both.
    return std::fabs(v);
}
float fFloor(float v) {
    return std::floor(v);
}
float fCeil(float v) {
    return std::ceil(v);
}
float fRound(float v) {
    return std::round(v);
}
float fSign(float v) {
    // 0 and NaN fail both tests and give 0.
    return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
}
float fSqrt(float v) {
    // Negative input and NaN give 0 instead of spreading NaN through the shader.
    return v > 0 ? std::sqrt(v) : 0.0f;
}
float fExp(float v) {
    return std::exp(v);
}
float fLog(float v) {
    // 0 and negative input give a very large negative but finite number instead of infinity or
    // NaN.
    return v > 0 ? std::log(v) : -1e30f;
}
float fPow(float a, float b) {
    return std::pow(a, b);
}
float fMod(float a, float b) {
    // The result takes the sign of b, unlike std::fmod: -1 with 4 gives -1 - 4 * -1 = 3, so
    // patterns repeat evenly across 0. A b of 0 gives 0.
    return b == 0 ? 0.0f : a - b * std::floor(a / b);
}

// A float function applied to each of the three components of a colour or point.
template <float (*F)(float)> void perComponent(Exec& x, const int32_t* o, int) {
    // F is fixed at compile time, so each use becomes a plain function that fits BuiltinFn.
    // Component k is read before it is written and no other depends on it, so result and argument
    // may share slots.
    each(x, [&](int l) {
        for (int k = 0; k < 3; ++k)
            x.f(o[0] + k, l) = F(x.f(o[1] + k, l));
    });
}
// The same for two arguments; the second is a triple, or one float for all three (Wide false).
template <float (*F)(float, float), bool Wide> void perComponent2(Exec& x, const int32_t* o, int) {
    // With Wide false the offset stays 0 and the same float is read for the three components.
    each(x, [&](int l) {
        for (int k = 0; k < 3; ++k)
            x.f(o[0] + k, l) = F(x.f(o[1] + k, l), x.f(o[2] + (Wide ? k : 0), l));
    });
}

} // namespace

void addMathBuiltins(std::vector<Builtin>& t) {
    // Text that is put together at run time needs storage that outlives the table, hence the
    // static maps and the vector below.
    auto add = [&](const char* name, const char* sig, BuiltinFn fn, int flags = 0) {
        t.push_back({name, sig, fn, flags});
    };
    // float -> float
    add(
        "radians", "f:f", FN { EACH(A(0) = A(1) * float(std::numbers::pi / 180)); });
    add(
        "degrees", "f:f", FN { EACH(A(0) = A(1) * float(180 / std::numbers::pi)); });
    add(
        "sin", "f:f", FN { EACH(A(0) = std::sin(A(1))); });
    add(
        "cos", "f:f", FN { EACH(A(0) = std::cos(A(1))); });
    add(
        "tan", "f:f", FN { EACH(A(0) = std::tan(A(1))); });
    // Rounding can push a cosine just past 1, as in 1.0000001, where asin and acos would return
    // NaN.
    add(
        "asin", "f:f", FN { EACH(A(0) = std::asin(std::clamp(A(1), -1.0f, 1.0f))); });
    add(
        "acos", "f:f", FN { EACH(A(0) = std::acos(std::clamp(A(1), -1.0f, 1.0f))); });
    add(
        "atan", "f:f", FN { EACH(A(0) = std::atan(A(1))); });
    // The two-argument form takes y before x and uses their signs to find the quadrant.
    add(
        "atan", "f:ff", FN { EACH(A(0) = std::atan2(A(1), A(2))); });
    add(
        "exp", "f:f", FN { EACH(A(0) = std::exp(A(1))); });
    add(
        "sqrt", "f:f", FN { EACH(A(0) = A(1) > 0 ? std::sqrt(A(1)) : 0.0f); });
    // 0 and negative input give 0, not infinity, so a length of 0 stays harmless in later
    // products.
    add(
        "inversesqrt", "f:f", FN { EACH(A(0) = A(1) > 0 ? 1 / std::sqrt(A(1)) : 0.0f); });
    add(
        "log", "f:f", FN { EACH(A(0) = A(1) > 0 ? std::log(A(1)) : -1e30f); });
    // The logarithm of the first argument to the base of the second: 8 and 2 give 3. Base 1 would
    // divide by 0, and it gives 0 like the other invalid cases, not the -1e30 of the one-argument
    // form.
    add(
        "log", "f:ff", FN {
            EACH(A(0) = A(1) > 0 && A(2) > 0 && A(2) != 1 ? std::log(A(1)) / std::log(A(2)) : 0.0f);
        });
    add(
        "pow", "f:ff", FN { EACH(A(0) = std::pow(A(1), A(2))); });
    add(
        "abs", "f:f", FN { EACH(A(0) = std::fabs(A(1))); });
    add(
        "sign", "f:f", FN {
            EACH(A(0) = A(1) > 0 ? 1.0f : A(1) < 0 ? -1.0f : 0.0f);
        });
    add(
        "floor", "f:f", FN { EACH(A(0) = std::floor(A(1))); });
    add(
        "ceil", "f:f", FN { EACH(A(0) = std::ceil(A(1))); });
    add(
        "round", "f:f", FN { EACH(A(0) = std::round(A(1))); });
    // Follows the floor rule of fMod, so the float and the per-component forms agree on negative
    // input.
    add(
        "mod", "f:ff",
        FN { EACH(A(0) = A(2) == 0 ? 0.0f : A(1) - A(2) * std::floor(A(1) / A(2))); });
    // The edge comes first, and a value equal to it counts as past it and gives 1.
    add(
        "step", "f:ff", FN { EACH(A(0) = A(2) < A(1) ? 0.0f : 1.0f); });
    add(
        "smoothstep", "f:fff", FN { EACH(A(0) = smoothstepf(A(1), A(2), A(3))); });
    // Per component for floats, colours and the point types.
    for (const char* letter : {"c", "p", "v", "n"}) {
        // The entries of a std::map don't move when others are added, so the pointers stay valid
        // without a reserve.
        static std::map<std::string, std::string> sigs;
        // A signature used by several names, such as "c:c" for Du and Dv, is found again and
        // shares its text.
        auto sig = [&](const std::string& text) {
            return sigs.emplace(text, text).first->second.c_str();
        };
        std::string w = letter;
        add(
            "min", sig(w + ":" + w + w), FN {
                EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) =
                         std::min(x.f(o[1] + k, l), x.f(o[2] + k, l)));
            });
        add(
            "max", sig(w + ":" + w + w), FN {
                EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) =
                         std::max(x.f(o[1] + k, l), x.f(o[2] + k, l)));
            });
        // The upper limit is applied last, so it wins when the limits are crossed: 5 with limits
        // 10 and 3 gives 3.
        add(
            "clamp", sig(w + ":" + w + w + w), FN {
                EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) =
                         std::min(std::max(x.f(o[1] + k, l), x.f(o[2] + k, l)), x.f(o[3] + k, l)));
            });
        // One weight for the three components. It isn't limited to 0 to 1, so values outside
        // extrapolate.
        add(
            "mix", sig(w + ":" + w + w + "f"), FN {
                EACH(float m = A(3); for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) =
                                         x.f(o[1] + k, l) * (1 - m) + x.f(o[2] + k, l) * m);
            });
        // Here each component has its own weight.
        add(
            "mix", sig(w + ":" + w + w + w), FN {
                EACH(for (int k = 0; k < 3; ++k) {
                    float m = x.f(o[3] + k, l);
                    x.f(o[0] + k, l) = x.f(o[1] + k, l) * (1 - m) + x.f(o[2] + k, l) * m;
                });
            });
        // A derivative compares points of the run, so it is taken before the loop writes; a result
        // in the argument's slot would otherwise disturb it. Each lane gets the same value.
        // Direction 1 is u, and Dv uses 2 for v.
        add(
            "Du", sig(w + ":" + w),
            FN {
                float d[3] = {diff(x, o[1], 1), diff(x, o[1] + 1, 1), diff(x, o[1] + 2, 1)};
                EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = d[k]);
            },
            builtin_flag::Derivatives);
        add(
            "Dv", sig(w + ":" + w),
            FN {
                float d[3] = {diff(x, o[1], 2), diff(x, o[1] + 1, 2), diff(x, o[1] + 2, 2)};
                EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = d[k]);
            },
            builtin_flag::Derivatives);
        // The change of the first value relative to the second, summed over u and v. If the value
        // changes by 4 and 6 and the divisor by 2 and 0, the result is 4 / 2 = 2: a direction in
        // which the divisor is constant adds nothing.
        add(
            "Deriv", sig(w + ":" + w + "f"),
            FN {
                float r[3];
                float du = diff(x, o[2], 1), dv = diff(x, o[2], 2);
                for (int k = 0; k < 3; ++k)
                    r[k] = (du != 0 ? diff(x, o[1] + k, 1) / du : 0) +
                           (dv != 0 ? diff(x, o[1] + k, 2) / dv : 0);
                EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = r[k]);
            },
            builtin_flag::Derivatives);
    }
    // The maths of one float, per component on colours and the point types (pow(color, float)).
    for (const char* letter : {"c", "p", "v", "n"}) {
        static std::map<std::string, std::string> sigs;
        auto sig = [&](const std::string& text) {
            return sigs.emplace(text, text).first->second.c_str();
        };
        std::string w = letter;
        add("abs", sig(w + ":" + w), perComponent<fAbs>);
        add("floor", sig(w + ":" + w), perComponent<fFloor>);
        add("ceil", sig(w + ":" + w), perComponent<fCeil>);
        add("round", sig(w + ":" + w), perComponent<fRound>);
        add("sign", sig(w + ":" + w), perComponent<fSign>);
        add("sqrt", sig(w + ":" + w), perComponent<fSqrt>);
        add("exp", sig(w + ":" + w), perComponent<fExp>);
        add("log", sig(w + ":" + w), perComponent<fLog>);
        // The two forms of pow, and of mod below, differ just in the last letter: f shares one
        // float, while the type's own letter pairs up the components.
        add("pow", sig(w + ":" + w + "f"), perComponent2<fPow, false>);
        add("pow", sig(w + ":" + w + w), perComponent2<fPow, true>);
        add("mod", sig(w + ":" + w + "f"), perComponent2<fMod, false>);
        add("mod", sig(w + ":" + w + w), perComponent2<fMod, true>);
    }
    add(
        "min", "f:ff", FN { EACH(A(0) = std::min(A(1), A(2))); });
    add(
        "max", "f:ff", FN { EACH(A(0) = std::max(A(1), A(2))); });
    // As in the per-component form, the upper limit wins when the limits are crossed.
    add(
        "clamp", "f:fff", FN { EACH(A(0) = std::min(std::max(A(1), A(2)), A(3))); });
    add(
        "mix", "f:fff", FN { EACH(A(0) = A(1) * (1 - A(3)) + A(2) * A(3)); });
    add(
        "Du", "f:f",
        FN {
            float d = diff(x, o[1], 1);
            EACH(A(0) = d);
        },
        builtin_flag::Derivatives);
    add(
        "Dv", "f:f",
        FN {
            float d = diff(x, o[1], 2);
            EACH(A(0) = d);
        },
        builtin_flag::Derivatives);
    // Same rule as the per-component Deriv, including the skipped directions.
    add(
        "Deriv", "f:ff",
        FN {
            float du = diff(x, o[2], 1), dv = diff(x, o[2], 2);
            float r = (du != 0 ? diff(x, o[1], 1) / du : 0) + (dv != 0 ? diff(x, o[1], 2) / dv : 0);
            EACH(A(0) = r);
        },
        builtin_flag::Derivatives);
    // A step softened over the filter width: it gives the part of a window of width w around the
    // value that lies past the edge. Edge 0.5, value 0.55 and width 0.2 give 0.05 / 0.2 + 0.5 =
    // 0.75. A width of 0 falls back to the hard step.
    add(
        "filterstep", "f:ff",
        FN {
            float w = filterWidth(x, o[2]);
            EACH(A(0) = w > 0 ? std::clamp((A(2) - A(1)) / w + 0.5f, 0.0f, 1.0f)
                              : (A(2) < A(1) ? 0.0f : 1.0f));
        },
        builtin_flag::Derivatives);
    // filterwidth(x): how much x changes over the pixel, as the common header's macro defines it.
    add(
        "filterwidth", "f:f",
        FN {
            float w = filterWidth(x, o[1]);
            EACH(A(0) = w);
        },
        builtin_flag::Derivatives);
    // The window is given by its two ends, in either order, so no derivatives and no flag are
    // needed. Edge 1 with ends 0.8 and 1.6 has width 0.8 and middle 1.2, which gives 0.75.
    add(
        "filterstep", "f:fff", FN {
            EACH(float w = std::fabs(A(3) - A(2)); float m = (A(2) + A(3)) / 2;
                 A(0) = w > 0 ? std::clamp((m - A(1)) / w + 0.5f, 0.0f, 1.0f)
                              : (m < A(1) ? 0.0f : 1.0f));
        });
    add(
        "random", "f:", FN { EACH(A(0) = x.nextRandom(l)); });
    // Draws three numbers per lane, in component order, so it moves the lane's sequence on by
    // three where the float form moves it by one.
    add(
        "random",
        "c:", FN { EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = x.nextRandom(l)); });
    add(
        "random",
        "p:", FN { EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = x.nextRandom(l)); });

    // noise, pnoise and cellnoise in their float, colour, point and vector forms.
    static const char* rets[] = {"f", "c", "p", "v"};
    // Position a in this list selects the row of the function tables below. The list for pnoise
    // has the same order and repeats each shape, first the position and then its periods.
    static const char* noiseArgs[] = {"f", "ff", "p", "pf"};
    static const char* pnoiseArgs[] = {"ff", "ffff", "pp", "pfpf"};
    static std::vector<std::string> keep;
    // As with the signatures of transform, the strings must not move. Four results, four shapes
    // and two strings each make 32, within the reserve; a new result type or shape adds to that.
    keep.reserve(64);
    for (const char* r : rets)
        for (int a = 0; a < 4; ++a) {
            keep.push_back(std::string(r) + ":" + noiseArgs[a]);
            const char* s1 = keep.back().c_str();
            keep.push_back(std::string(r) + ":" + pnoiseArgs[a]);
            const char* s2 = keep.back().c_str();
            // The argument shape decides the dimension: f 1, ff 2, p 3, pf 4.
            static const BuiltinFn noiseFns[4][2] = {
                {FN{EACH(float p[1] = {A(1)}; A(0) = noiseAt(p, 1, kSeeds[0]));
        }
    , FN {
        EACH(for (int k = 0; k < 3; ++k) {
            // The position is the same for the three components; only the seed changes.
            float p[1] = {A(1)};
            x.f(o[0] + k, l) = noiseAt(p, 1, kSeeds[k]);
        });
    }
}
, {FN{EACH(float p[2] = {A(1), A(2)}; A(0) = noiseAt(p, 2, kSeeds[0]));
} // namespace lumenfold::sl
, FN {
    EACH(for (int k = 0; k < 3; ++k) {
        float p[2] = {A(1), A(2)};
        x.f(o[0] + k, l) = noiseAt(p, 2, kSeeds[k]);
    });
}
} // namespace lumenfold::sl
, {FN{EACH(float p[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
           A(0) = noiseAt(p, 3, kSeeds[0]));
}
, FN {
    EACH(for (int k = 0; k < 3; ++k) {
        float p[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
        x.f(o[0] + k, l) = noiseAt(p, 3, kSeeds[k]);
    });
}
}
, {
    FN {
        EACH(float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
             A(0) = noiseAt(p, 4, kSeeds[0]));
    }
    , FN {
        EACH(for (int k = 0; k < 3; ++k) {
            // In the pf shape the point gives the first three dimensions and the float the fourth.
            float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
            x.f(o[0] + k, l) = noiseAt(p, 4, kSeeds[k]);
        });
    }
}
}
;
// The same rows and columns as noiseFns, with the periods in q in the same layout as the position
// in p.
static const BuiltinFn pnoiseFns[4][2] = {
    {FN{EACH(float p[1] = {A(1)}; float q[1] = {A(2)}; A(0) = noiseAt(p, 1, kSeeds[0], q));
}
, FN {
    EACH(for (int k = 0; k < 3; ++k) {
        float p[1] = {A(1)};
        float q[1] = {A(2)};
        x.f(o[0] + k, l) = noiseAt(p, 1, kSeeds[k], q);
    });
}
}
, {FN{EACH(float p[2] = {A(1), A(2)}; float q[2] = {A(3), A(4)};
           A(0) = noiseAt(p, 2, kSeeds[0], q));
}
, FN {
    EACH(for (int k = 0; k < 3; ++k) {
        // The position takes the first two arguments and the periods the last two: pnoise(x, y,
        // xperiod, yperiod).
        float p[2] = {A(1), A(2)};
        float q[2] = {A(3), A(4)};
        x.f(o[0] + k, l) = noiseAt(p, 2, kSeeds[k], q);
    });
}
}
, {FN{EACH(float p[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
           float q[3] = {A(2), x.f(o[2] + 1, l), x.f(o[2] + 2, l)};
           A(0) = noiseAt(p, 3, kSeeds[0], q));
}
, FN {
    EACH(for (int k = 0; k < 3; ++k) {
        float p[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
        float q[3] = {A(2), x.f(o[2] + 1, l), x.f(o[2] + 2, l)};
        x.f(o[0] + k, l) = noiseAt(p, 3, kSeeds[k], q);
    });
}
}
, {
    FN {
        EACH(float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
             float q[4] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l), A(4)};
             A(0) = noiseAt(p, 4, kSeeds[0], q));
    }
    , FN {
        EACH(for (int k = 0; k < 3; ++k) {
            // The periods follow as another point and float, so the fourth dimension has a period
            // of its own.
            float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
            float q[4] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l), A(4)};
            x.f(o[0] + k, l) = noiseAt(p, 4, kSeeds[k], q);
        });
    }
}
}
;
// Cell noise takes the shapes of noise and has no periodic form, so it is registered with the same
// signatures.
static const BuiltinFn cellFns[4][2] = {
    {FN{EACH(float p[1] = {A(1)}; A(0) = cellAt(p, 1, kSeeds[0]));
}
, FN {
    EACH(float p[1] = {A(1)};
         for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = cellAt(p, 1, kSeeds[k]));
}
}
, {FN{EACH(float p[2] = {A(1), A(2)}; A(0) = cellAt(p, 2, kSeeds[0]));
}
, FN {
    EACH(float p[2] = {A(1), A(2)};
         for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = cellAt(p, 2, kSeeds[k]));
}
}
, {FN{EACH(float p[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)}; A(0) = cellAt(p, 3, kSeeds[0]));
}
, FN {
    EACH(float p[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
         for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = cellAt(p, 3, kSeeds[k]));
}
}
, {
    FN {
        EACH(float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
             A(0) = cellAt(p, 4, kSeeds[0]));
    }
    , FN {
        EACH(float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
             for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = cellAt(p, 4, kSeeds[k]));
    }
}
}
;
// Column 0 writes one float and column 1 three components. Colours, points and vectors share
// column 1, since their slots are laid out alike.
int wide = r[0] == 'f' ? 0 : 1;
add("noise", s1, noiseFns[a][wide]);
add("pnoise", s2, pnoiseFns[a][wide]);
add("cellnoise", s1, cellFns[a][wide]);
}

// spline(basis, x, values...) for floats, colours and the point types
for (const char* s : {"f:sf*", "c:sf*", "p:sf*", "v:sf*", "n:sf*"})
    add(
        "spline", s, FN {
            int count = (n - 3) / 2;
            const int32_t* v = o + 3;
            int w = letterWidth(static_cast<char>(v[0]));
            EACH(
                std::string_view basis = x.str(o[1], l);
                float t = A(2) == A(2) ? std::clamp(A(2), 0.0f, 1.0f) : 0.0f;
                if (basis == "linear") {
                    // The values come as (type, slot) pairs, so v[2 * i + 1] is the slot of value
                    // i. This basis needs at least two values.
                    int segs = count - 1;
                    float ft = t * static_cast<float>(segs);
                    // At t = 1 the product equals segs; staying on the last segment makes f = 1,
                    // which hits the last value exactly. With three values, t = 0.75 gives ft =
                    // 1.5, halfway between values 1 and 2.
                    int i = std::min(static_cast<int>(ft), segs - 1);
                    float f = ft - static_cast<float>(i);
                    for (int k = 0; k < w; ++k)
                        x.f(o[0] + k, l) =
                            x.f(v[2 * i + 1] + k, l) * (1 - f) + x.f(v[2 * i + 3] + k, l) * f;
                } else {
                    // Catmull-Rom through values 1 .. count-2; 0 and count-1 steer the ends.
                    int segs = count - 3;
                    // A basis name other than "linear" ends up here, and it needs at least four
                    // values, because each segment uses one value beyond either end.
                    float ft = t * static_cast<float>(segs);
                    // t = 1 stays on the last segment with f = 1. Five values make two segments,
                    // so t = 0.75 gives i = 1 and f = 0.5, halfway between values 2 and 3.
                    int i = std::clamp(static_cast<int>(ft), 0, segs - 1);
                    float f = ft - static_cast<float>(i);
                    for (int k = 0; k < w; ++k) {
                        // The curve runs from p1 to p2; p0 and p3 set only the slopes there.
                        float p0 = x.f(v[2 * i + 1] + k, l), p1 = x.f(v[2 * i + 3] + k, l);
                        float p2 = x.f(v[2 * i + 5] + k, l), p3 = x.f(v[2 * i + 7] + k, l);
                        // At f = 0 this is p1, and at f = 1 the terms cancel down to p2, so the
                        // curve passes through its values. The slope at p1 is (p2 - p0) / 2, and
                        // the next segment starts with the slope this one ends with, so there is
                        // no kink.
                        x.f(o[0] + k, l) = 0.5f * ((2 * p1) + (-p0 + p2) * f +
                                                   (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                                                   (-p0 + 3 * p1 - 3 * p2 + p3) * f * f * f);
                    }
                });
        });
}

} // namespace lumenfold::sl
