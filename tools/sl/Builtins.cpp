// The shading language's built-in functions as the machine runs them. Each works on the active
// lanes of a run; o[0] is the result's slot and o[1...] the arguments' (see Builtins.h).
#include "Builtins.h"
#include "BuiltinTable.h"

#include "Vm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>

namespace lumenfold::sl {

namespace {

struct V3 {
    float x = 0, y = 0, z = 0;
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
V3 operator*(V3 a, V3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float len(V3 a) {
    return std::sqrt(dot(a, a));
}
V3 norm(V3 a) {
    float l = len(a);
    return l > 0 ? a * (1 / l) : a;
}

V3 get(Exec& x, int32_t slot, int l) {
    return {x.f(slot, l), x.f(slot + 1, l), x.f(slot + 2, l)};
}
void put(Exec& x, int32_t slot, int l, V3 v) {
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
int toIndex(float v, int hi) {
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(hi)));
}

// ---------------------------------------------------------------- noise

uint32_t hash(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}
uint32_t hash3(int x, int y, int z, uint32_t seed) {
    return hash(static_cast<uint32_t>(x) * 0x8da6b343U ^ static_cast<uint32_t>(y) * 0xd8163841U ^
                static_cast<uint32_t>(z) * 0xcb1ab31fU ^ seed);
}
// A lattice cell for any coordinate: NaN and huge values never reach a float-to-int conversion.
int cellOf(float v) {
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(std::floor(v), -1e9f, 1e9f));
}
int wrap(int c, int period) {
    if (period <= 0)
        return c;
    int m = c % period;
    return m < 0 ? m + period : m;
}
float gradient(uint32_t h, float x, float y, float z) {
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
    if (!(fx == fx))
        fx = 0;
    if (!(fy == fy))
        fy = 0;
    if (!(fz == fz))
        fz = 0;
    auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    float u = fade(fx), v = fade(fy), w = fade(fz);
    float corner[8];
    for (int k = 0; k < 8; ++k) {
        int dx = k & 1, dy = (k >> 1) & 1, dz = (k >> 2) & 1;
        int cx = x0 + dx, cy = y0 + dy, cz = z0 + dz;
        if (period) {
            cx = wrap(cx, period[0]);
            cy = wrap(cy, period[1]);
            cz = wrap(cz, period[2]);
        }
        corner[k] =
            gradient(hash3(cx, cy, cz, seed), fx - float(dx), fy - float(dy), fz - float(dz));
    }
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    float x00 = lerp(corner[0], corner[1], u), x10 = lerp(corner[2], corner[3], u);
    float x01 = lerp(corner[4], corner[5], u), x11 = lerp(corner[6], corner[7], u);
    float n = lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
    return std::clamp(0.5f + 0.5f * n, 0.0f, 1.0f);
}
// noise over 1 to 4 dimensions (w < 0 dims: unused), one channel per seed.
float noiseAt(const float* p, int dims, uint32_t seed, const float* periods = nullptr) {
    int per[3] = {0, 0, 0};
    int wper = 0;
    if (periods) {
        for (int k = 0; k < std::min(dims, 3); ++k)
            per[k] = std::max(0, cellOf(periods[k]));
        if (dims == 4)
            wper = std::max(0, cellOf(periods[3]));
    }
    float x = p[0], y = dims > 1 ? p[1] : 0.0f, z = dims > 2 ? p[2] : 0.0f;
    if (dims == 2 && !periods) // keep the plane off the lattice's zero plane
        z = 0.5f;
    if (dims < 4)
        return perlin(x, y, z, seed, periods ? per : nullptr);
    float wv = p[3];
    int w0 = cellOf(wv);
    float fw = wv - std::floor(wv);
    if (!(fw == fw))
        fw = 0;
    float t = fw * fw * (3 - 2 * fw);
    float a = perlin(x, y, z, seed ^ hash(static_cast<uint32_t>(wrap(w0, wper))),
                     periods ? per : nullptr);
    float b = perlin(x, y, z, seed ^ hash(static_cast<uint32_t>(wrap(w0 + 1, wper))),
                     periods ? per : nullptr);
    return a + (b - a) * t;
}
float cellAt(const float* p, int dims, uint32_t seed) {
    int c[4] = {0, 0, 0, 0};
    for (int k = 0; k < dims; ++k)
        c[k] = cellOf(p[k]);
    return static_cast<float>(
               hash(hash3(c[0], c[1], c[2], seed) ^ hash(static_cast<uint32_t>(c[3]))) >> 8) /
           16777216.0f;
}

const uint32_t kSeeds[3] = {0x1234567u, 0x89abcdeu, 0x5bd1e995u};

// ---------------------------------------------------------------- colour spaces

V3 hsvToRgb(V3 c, bool hsl) {
    float h = (c.x - std::floor(c.x)) * 6, s = c.y, l = c.z;
    if (!(h == h))
        h = 0;
    float chroma, base;
    if (!hsl) {
        chroma = l * s;
        base = l - chroma;
    } else {
        chroma = (1 - std::fabs(2 * l - 1)) * s;
        base = l - chroma / 2;
    }
    float x = chroma * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
    int sector = std::clamp(static_cast<int>(h), 0, 5);
    static const int order[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1},
                                    {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    float parts[3] = {chroma, x, 0};
    return {parts[order[sector][0]] + base, parts[order[sector][1]] + base,
            parts[order[sector][2]] + base};
}
V3 rgbToHsv(V3 c, bool hsl) {
    float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z});
    float d = mx - mn, h = 0;
    if (d > 0) {
        if (mx == c.x)
            h = std::fmod((c.y - c.z) / d, 6.0f);
        else if (mx == c.y)
            h = (c.z - c.x) / d + 2;
        else
            h = (c.x - c.y) / d + 4;
        h /= 6;
        if (h < 0)
            h += 1;
    }
    if (!hsl)
        return {h, mx > 0 ? d / mx : 0, mx};
    float l = (mx + mn) / 2;
    float s = d == 0 ? 0 : d / (1 - std::fabs(2 * l - 1));
    return {h, s, l};
}
bool toRgb(std::string_view space, V3 c, V3& out) {
    if (space == "rgb") {
        out = c;
    } else if (space == "hsv" || space == "hsl") {
        out = hsvToRgb(c, space == "hsl");
    } else if (space == "xyz" || space == "XYZ") {
        out = {3.2404542f * c.x - 1.5371385f * c.y - 0.4985314f * c.z,
               -0.9692660f * c.x + 1.8760108f * c.y + 0.0415560f * c.z,
               0.0556434f * c.x - 0.2040259f * c.y + 1.0572252f * c.z};
    } else if (space == "xyY") {
        float X = c.y > 0 ? c.x * c.z / c.y : 0, Z = c.y > 0 ? (1 - c.x - c.y) * c.z / c.y : 0;
        return toRgb("xyz", {X, c.z, Z}, out);
    } else if (space == "YIQ" || space == "yiq") {
        out = {c.x + 0.956f * c.y + 0.621f * c.z, c.x - 0.272f * c.y - 0.647f * c.z,
               c.x - 1.106f * c.y + 1.703f * c.z};
    } else {
        return false;
    }
    return true;
}
bool fromRgb(std::string_view space, V3 c, V3& out) {
    if (space == "rgb") {
        out = c;
    } else if (space == "hsv" || space == "hsl") {
        out = rgbToHsv(c, space == "hsl");
    } else if (space == "xyz" || space == "XYZ") {
        out = {0.4124564f * c.x + 0.3575761f * c.y + 0.1804375f * c.z,
               0.2126729f * c.x + 0.7151522f * c.y + 0.0721750f * c.z,
               0.0193339f * c.x + 0.1191920f * c.y + 0.9503041f * c.z};
    } else if (space == "xyY") {
        V3 X;
        fromRgb("xyz", c, X);
        float sum = X.x + X.y + X.z;
        out = sum > 0 ? V3{X.x / sum, X.y / sum, X.y} : V3{0, 0, 0};
    } else if (space == "YIQ" || space == "yiq") {
        out = {0.299f * c.x + 0.587f * c.y + 0.114f * c.z,
               0.596f * c.x - 0.274f * c.y - 0.322f * c.z,
               0.211f * c.x - 0.523f * c.y + 0.312f * c.z};
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- transformations

void identity(float m[16]) {
    for (int k = 0; k < 16; ++k)
        m[k] = k % 5 == 0 ? 1.0f : 0.0f;
}
bool matrixFor(Exec& x, std::string_view from, std::string_view to, float m[16]) {
    if (from == to || !x.services()) {
        identity(m);
        return from == to;
    }
    if (!x.services()->spaceMatrix(from, to, m)) {
        identity(m);
        return false;
    }
    return true;
}
V3 xformPoint(const float* m, V3 p) {
    float X = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    float Y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    float Z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    float W = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (W != 1 && W != 0)
        return {X / W, Y / W, Z / W};
    return {X, Y, Z};
}
V3 xformVector(const float* m, V3 v) {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}
} // namespace

bool invertMatrix(const float* m, float* out) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        int piv = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[piv][c]))
                piv = r;
        if (!(std::fabs(a[piv][c]) > 1e-30))
            return false;
        if (piv != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[piv][k], a[c][k]);
        double p = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= p;
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0) {
                double f = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = static_cast<float>(a[r][c + 4]);
    return true;
}

namespace {
// Normals go through the inverse transpose.
V3 xformNormal(const float* m, V3 n) {
    float inv[16];
    if (!invertMatrix(m, inv))
        return n;
    return {n.x * inv[0] + n.y * inv[1] + n.z * inv[2], n.x * inv[4] + n.y * inv[5] + n.z * inv[6],
            n.x * inv[8] + n.y * inv[9] + n.z * inv[10]};
}
void matMul(const float* a, const float* b, float* r) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
}
void getM(Exec& x, int32_t slot, int l, float* m) {
    for (int k = 0; k < 16; ++k)
        m[k] = x.f(slot + k, l);
}
void putM(Exec& x, int32_t slot, int l, const float* m) {
    for (int k = 0; k < 16; ++k)
        x.f(slot + k, l) = m[k];
}

// ---------------------------------------------------------------- derivatives

// The change of a value from lane 0 to lane `along` (1: u, 2: v), per unit of u or v.
float diff(Exec& x, int32_t slot, int along) {
    if (x.lanes() <= along)
        return 0;
    float d = x.f(along == 1 ? global::du : global::dv, 0);
    if (d == 0)
        return 0;
    return (x.f(slot, along) - x.f(slot, 0)) / d;
}

// ---------------------------------------------------------------- lighting

float smoothstepf(float a, float b, float v) {
    if (a == b)
        return v < a ? 0.0f : 1.0f;
    float t = std::clamp((v - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Runs f(lane, light, L towards the light, Cl) for every non-ambient light within 90 degrees of
// the normal at each active lane, after its shadow.
template <class Fn> void eachLight(Exec& x, const V3* normals, Fn fn) {
    auto& lights = x.lights();
    for (auto& s : lights) {
        if (s.ambient)
            continue;
        each(x, [&](int l) {
            if (!s.lit[l])
                return;
            V3 L{-s.L[0][l], -s.L[1][l], -s.L[2][l]};
            V3 Ln = norm(L);
            if (dot(Ln, normals[l]) < 0)
                return;
            if (!s.shadowDone[l]) {
                s.shadowDone[l] = 1;
                x.services()->shadow(x, s, l);
            }
            fn(l, Ln, V3{s.Cl[0][l], s.Cl[1][l], s.Cl[2][l]});
        });
    }
}

// ---------------------------------------------------------------- strings

std::string formatText(Exec& x, int l, const std::string& fmt, const int32_t* pairs, int count) {
    std::string out;
    int k = 0;
    auto number = [](double v, const std::string& conversion) {
        char buf[64];
        std::snprintf(buf, sizeof buf, conversion.c_str(), v);
        return std::string(buf);
    };
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c == '\\' && i + 1 < fmt.size()) {
            char e = fmt[++i];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            continue;
        }
        if (c != '%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        // %[flags][width][.precision]conversion
        size_t j = i + 1;
        while (j < fmt.size() && std::strchr("-+ #0123456789.", fmt[j]))
            ++j;
        if (j >= fmt.size())
            break;
        std::string conversion = fmt.substr(i, j - i);
        char conv = fmt[j];
        i = j;
        if (conv == '%') {
            out += '%';
            continue;
        }
        if (k >= count) {
            out += "<missing>";
            continue;
        }
        char type = static_cast<char>(pairs[2 * k]);
        int32_t slot = pairs[2 * k + 1];
        ++k;
        if (type == 's') {
            out += x.str(slot, l);
            continue;
        }
        int w = letterWidth(type);
        std::string one = conversion + (conv == 'd' || conv == 'i'   ? std::string(".0f")
                                  : conv == 'g' || conv == 'e' ? std::string(1, conv)
                                                               : std::string("f"));
        if (w == 1) {
            out += number(x.f(slot, l), one);
        } else {
            for (int e = 0; e < w; ++e)
                out += (e ? " " : "") + number(x.f(slot + e, l), one);
        }
    }
    return out;
}

// ---------------------------------------------------------------- per component

float fAbs(float v) {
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
    return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
}
float fSqrt(float v) {
    return v > 0 ? std::sqrt(v) : 0.0f;
}
float fExp(float v) {
    return std::exp(v);
}
float fLog(float v) {
    return v > 0 ? std::log(v) : -1e30f;
}
float fPow(float a, float b) {
    return std::pow(a, b);
}
float fMod(float a, float b) {
    return b == 0 ? 0.0f : a - b * std::floor(a / b);
}

// A float function applied to each of the three components of a colour or point.
template <float (*F)(float)> void perComponent(Exec& x, const int32_t* o, int) {
    each(x, [&](int l) {
        for (int k = 0; k < 3; ++k)
            x.f(o[0] + k, l) = F(x.f(o[1] + k, l));
    });
}
// The same for two arguments; the second is a triple, or one float for all three (Wide false).
template <float (*F)(float, float), bool Wide>
void perComponent2(Exec& x, const int32_t* o, int) {
    each(x, [&](int l) {
        for (int k = 0; k < 3; ++k)
            x.f(o[0] + k, l) = F(x.f(o[1] + k, l), x.f(o[2] + (Wide ? k : 0), l));
    });
}

// ---------------------------------------------------------------- queries

// A query function: o[1] the name, then (textureinfo) the slot of the detail string, then the
// output's type code and slot; the result is 1 where the renderer knew the value.
void runQuery(Exec& x, const int32_t* o, const char* function, int32_t detailSlot) {
    const int32_t* out = o + (detailSlot >= 0 ? 3 : 2);
    char type = pairLetter(out[0]);
    int count = pairCount(out[0]);
    size_t floats = static_cast<size_t>(letterWidth(type)) * static_cast<size_t>(count);
    std::vector<float> v(type == 's' ? 0 : floats);
    std::vector<std::string> s(type == 's' ? static_cast<size_t>(count) : 0);
    each(x, [&](int l) {
        std::fill(v.begin(), v.end(), 0.0f);
        bool ok = x.services() &&
                  x.services()->query(x, l, function, x.str(o[1], l),
                                      detailSlot >= 0 ? x.str(detailSlot, l) : std::string(),
                                      type, count, v.data(), s.data());
        x.f(o[0], l) = ok ? 1.0f : 0.0f;
        if (!ok)
            return;
        for (size_t k = 0; k < s.size(); ++k)
            x.str(out[1] + static_cast<int32_t>(k), l) = s[k];
        for (size_t k = 0; k < v.size(); ++k)
            x.f(out[1] + static_cast<int32_t>(k), l) = v[k];
    });
}

// ---------------------------------------------------------------- the table

#define FN [](Exec & x, const int32_t* o, [[maybe_unused]] int n)
#define EACH(...) each(x, [&](int l) { __VA_ARGS__; })
#define A(k) x.f(o[k], l)

std::vector<Builtin> makeTable() {
    std::vector<Builtin> t;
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
    add(
        "asin", "f:f", FN { EACH(A(0) = std::asin(std::clamp(A(1), -1.0f, 1.0f))); });
    add(
        "acos", "f:f", FN { EACH(A(0) = std::acos(std::clamp(A(1), -1.0f, 1.0f))); });
    add(
        "atan", "f:f", FN { EACH(A(0) = std::atan(A(1))); });
    add(
        "atan", "f:ff", FN { EACH(A(0) = std::atan2(A(1), A(2))); });
    add(
        "exp", "f:f", FN { EACH(A(0) = std::exp(A(1))); });
    add(
        "sqrt", "f:f", FN { EACH(A(0) = A(1) > 0 ? std::sqrt(A(1)) : 0.0f); });
    add(
        "inversesqrt", "f:f", FN { EACH(A(0) = A(1) > 0 ? 1 / std::sqrt(A(1)) : 0.0f); });
    add(
        "log", "f:f", FN { EACH(A(0) = A(1) > 0 ? std::log(A(1)) : -1e30f); });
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
    add(
        "mod", "f:ff",
        FN { EACH(A(0) = A(2) == 0 ? 0.0f : A(1) - A(2) * std::floor(A(1) / A(2))); });
    add(
        "step", "f:ff", FN { EACH(A(0) = A(2) < A(1) ? 0.0f : 1.0f); });
    add(
        "smoothstep", "f:fff", FN { EACH(A(0) = smoothstepf(A(1), A(2), A(3))); });
    // Per component for floats, colours and the point types.
    for (const char* letter : {"c", "p", "v", "n"}) {
        static std::map<std::string, std::string> sigs;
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
        add(
            "clamp", sig(w + ":" + w + w + w), FN {
                EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) =
                         std::min(std::max(x.f(o[1] + k, l), x.f(o[2] + k, l)), x.f(o[3] + k, l)));
            });
        add(
            "mix", sig(w + ":" + w + w + "f"), FN {
                EACH(float m = A(3); for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) =
                                         x.f(o[1] + k, l) * (1 - m) + x.f(o[2] + k, l) * m);
            });
        add(
            "mix", sig(w + ":" + w + w + w), FN {
                EACH(for (int k = 0; k < 3; ++k) {
                    float m = x.f(o[3] + k, l);
                    x.f(o[0] + k, l) = x.f(o[1] + k, l) * (1 - m) + x.f(o[2] + k, l) * m;
                });
            });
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
        add("pow", sig(w + ":" + w + "f"), perComponent2<fPow, false>);
        add("pow", sig(w + ":" + w + w), perComponent2<fPow, true>);
        add("mod", sig(w + ":" + w + "f"), perComponent2<fMod, false>);
        add("mod", sig(w + ":" + w + w), perComponent2<fMod, true>);
    }
    add(
        "min", "f:ff", FN { EACH(A(0) = std::min(A(1), A(2))); });
    add(
        "max", "f:ff", FN { EACH(A(0) = std::max(A(1), A(2))); });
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
    add(
        "Deriv", "f:ff",
        FN {
            float du = diff(x, o[2], 1), dv = diff(x, o[2], 2);
            float r = (du != 0 ? diff(x, o[1], 1) / du : 0) + (dv != 0 ? diff(x, o[1], 2) / dv : 0);
            EACH(A(0) = r);
        },
        builtin_flag::Derivatives);
    add(
        "filterstep", "f:ff",
        FN {
            float w = std::fabs(diff(x, o[2], 1) * x.f(global::du, 0)) +
                      std::fabs(diff(x, o[2], 2) * x.f(global::dv, 0));
            EACH(A(0) = w > 0 ? std::clamp((A(2) - A(1)) / w + 0.5f, 0.0f, 1.0f)
                              : (A(2) < A(1) ? 0.0f : 1.0f));
        },
        builtin_flag::Derivatives);
    add(
        "filterstep", "f:fff", FN {
            EACH(float w = std::fabs(A(3) - A(2)); float m = (A(2) + A(3)) / 2;
                 A(0) = w > 0 ? std::clamp((m - A(1)) / w + 0.5f, 0.0f, 1.0f)
                              : (m < A(1) ? 0.0f : 1.0f));
        });
    add(
        "random", "f:", FN { EACH(A(0) = x.nextRandom(l)); });
    add(
        "random",
        "c:", FN { EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = x.nextRandom(l)); });
    add(
        "random",
        "p:", FN { EACH(for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = x.nextRandom(l)); });

    // noise, pnoise and cellnoise in their float, colour, point and vector forms.
    static const char* rets[] = {"f", "c", "p", "v"};
    static const char* noiseArgs[] = {"f", "ff", "p", "pf"};
    static const char* pnoiseArgs[] = {"ff", "ffff", "pp", "pfpf"};
    static std::vector<std::string> keep;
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
            float p[1] = {A(1)};
            x.f(o[0] + k, l) = noiseAt(p, 1, kSeeds[k]);
        });
    }
}
, {FN{EACH(float p[2] = {A(1), A(2)}; A(0) = noiseAt(p, 2, kSeeds[0]));
} // namespace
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
            float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
            x.f(o[0] + k, l) = noiseAt(p, 4, kSeeds[k]);
        });
    }
}
}
;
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
            float p[4] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l), A(2)};
            float q[4] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l), A(4)};
            x.f(o[0] + k, l) = noiseAt(p, 4, kSeeds[k], q);
        });
    }
}
}
;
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
int wide = r[0] == 'f' ? 0 : 1;
add("noise", s1, noiseFns[a][wide]);
add("pnoise", s2, pnoiseFns[a][wide]);
add("cellnoise", s1, cellFns[a][wide]);
}

// geometry
add(
    "xcomp", "f:p", FN { EACH(A(0) = x.f(o[1], l)); });
add(
    "ycomp", "f:p", FN { EACH(A(0) = x.f(o[1] + 1, l)); });
add(
    "zcomp", "f:p", FN { EACH(A(0) = x.f(o[1] + 2, l)); });
add(
    "setxcomp", "0:&pf", FN { EACH(x.f(o[1], l) = A(2)); });
add(
    "setycomp", "0:&pf", FN { EACH(x.f(o[1] + 1, l) = A(2)); });
add(
    "setzcomp", "0:&pf", FN { EACH(x.f(o[1] + 2, l) = A(2)); });
for (const char* s : {"f:cf", "f:pf", "f:vf", "f:nf"})
    add(
        "comp", s, FN { EACH(int i = toIndex(A(2), 2); A(0) = x.f(o[1] + i, l)); });
for (const char* s : {"0:&cff", "0:&pff", "0:&vff", "0:&nff"})
    add(
        "setcomp", s, FN { EACH(int i = toIndex(A(2), 2); x.f(o[1] + i, l) = A(3)); });
add(
    "comp", "f:mff", FN {
        EACH(int r = toIndex(A(2), 3); int c = toIndex(A(3), 3); A(0) = x.f(o[1] + r * 4 + c, l));
    });
add(
    "setcomp", "0:&mfff", FN {
        EACH(int r = toIndex(A(2), 3); int c = toIndex(A(3), 3); x.f(o[1] + r * 4 + c, l) = A(4));
    });
add(
    "length", "f:v", FN { EACH(A(0) = len(get(x, o[1], l))); });
add(
    "distance", "f:pp", FN { EACH(A(0) = len(get(x, o[1], l) - get(x, o[2], l))); });
add(
    "normalize", "v:v", FN { EACH(put(x, o[0], l, norm(get(x, o[1], l)))); });
add(
    "normalize", "n:n", FN { EACH(put(x, o[0], l, norm(get(x, o[1], l)))); });
add(
    "faceforward", "v:vv", FN {
        EACH(V3 N = get(x, o[1], l); V3 I = get(x, o[2], l); V3 Ng = get(x, global::Ng, l);
             put(x, o[0], l, dot(I, Ng) > 0 ? N * -1.0f : N));
    });
add(
    "faceforward", "v:vvv", FN {
        EACH(V3 N = get(x, o[1], l); V3 I = get(x, o[2], l); V3 Nr = get(x, o[3], l);
             put(x, o[0], l, dot(I, Nr) > 0 ? N * -1.0f : N));
    });
add(
    "reflect", "v:vv", FN {
        EACH(V3 I = get(x, o[1], l); V3 N = get(x, o[2], l);
             put(x, o[0], l, I - N * (2 * dot(I, N))));
    });
add(
    "refract", "v:vvf", FN {
        EACH(V3 I = get(x, o[1], l); V3 N = get(x, o[2], l); float eta = A(3); float c = dot(I, N);
             float k = 1 - eta * eta * (1 - c * c);
             put(x, o[0], l, k < 0 ? V3{0, 0, 0} : I * eta - N * (eta * c + std::sqrt(k))));
    });
auto fresnel = FN {
    EACH(
        V3 I = norm(get(x, o[1], l)); V3 N = norm(get(x, o[2], l)); float eta = A(3);
        float c = -dot(I, N); float sign = c < 0 ? -1.0f : 1.0f; float ci = std::fabs(c);
        float e = c < 0 ? 1 / eta : eta; float g2 = 1 / (e * e) - 1 + ci * ci; float kr = 1;
        if (g2 >= 0 && e > 0) {
            float g = std::sqrt(g2);
            float a = (g - ci) / (g + ci);
            float b = (ci * (g + ci) - 1) / (ci * (g - ci) + 1);
            kr = 0.5f * a * a * (1 + b * b);
        } x.f(o[4], l) = std::clamp(kr, 0.0f, 1.0f);
        x.f(o[5], l) = 1 - x.f(o[4], l); if (n > 6) {
            put(x, o[6], l, I - N * (2 * dot(I, N)));
            float k = 1 - eta * eta * (1 - c * c);
            V3 Nn = N * sign;
            put(x, o[7], l,
                k < 0 ? V3{0, 0, 0} : I * eta + Nn * (eta * ci - std::sqrt(std::max(k, 0.0f))));
        });
};
add("fresnel", "0:vvf&f&f", fresnel);
add("fresnel", "0:vvf&f&f&v&v", fresnel);
// transform(to, p), transform(from, to, p), transform(m, p), transform(from, m, p)
struct Kind {
    const char* name;
    char l;
    V3 (*apply)(const float*, V3);
};
static const Kind kinds[] = {{"transform", 'p', xformPoint},
                             {"vtransform", 'v', xformVector},
                             {"ntransform", 'n', xformNormal}};
static std::vector<std::string> tsigs;
tsigs.reserve(16);
for (int k = 0; k < 3; ++k) {
    std::string L(1, kinds[k].l);
    auto sig = [&](const std::string& s) {
        tsigs.push_back(s);
        return tsigs.back().c_str();
    };
    static const BuiltinFn to[3] = {FN{EACH(float m[16]; matrixFor(x, "current", x.str(o[1], l), m);
                                            put(x, o[0], l, xformPoint(m, get(x, o[2], l))));
}
, FN {
    EACH(float m[16]; matrixFor(x, "current", x.str(o[1], l), m);
         put(x, o[0], l, xformVector(m, get(x, o[2], l))));
}
, FN {
    EACH(float m[16]; matrixFor(x, "current", x.str(o[1], l), m);
         put(x, o[0], l, xformNormal(m, get(x, o[2], l))));
}
}
;
static const BuiltinFn fromTo[3] = {
    FN{EACH(float m[16]; matrixFor(x, x.str(o[1], l), x.str(o[2], l), m);
            put(x, o[0], l, xformPoint(m, get(x, o[3], l))));
}
, FN {
    EACH(float m[16]; matrixFor(x, x.str(o[1], l), x.str(o[2], l), m);
         put(x, o[0], l, xformVector(m, get(x, o[3], l))));
}
, FN {
    EACH(float m[16]; matrixFor(x, x.str(o[1], l), x.str(o[2], l), m);
         put(x, o[0], l, xformNormal(m, get(x, o[3], l))));
}
}
;
static const BuiltinFn byMatrix[3] = {
    FN{EACH(float m[16]; getM(x, o[1], l, m); put(x, o[0], l, xformPoint(m, get(x, o[2], l))));
}
, FN {
    EACH(float m[16]; getM(x, o[1], l, m); put(x, o[0], l, xformVector(m, get(x, o[2], l))));
}
, FN {
    EACH(float m[16]; getM(x, o[1], l, m); put(x, o[0], l, xformNormal(m, get(x, o[2], l))));
}
}
;
static const BuiltinFn fromMatrix[3] = {
    FN{EACH(float a[16]; float m[16]; float r[16]; matrixFor(x, x.str(o[1], l), "current", a);
            getM(x, o[2], l, m); matMul(a, m, r); put(x, o[0], l, xformPoint(r, get(x, o[3], l))));
}
, FN {
    EACH(float a[16]; float m[16]; float r[16]; matrixFor(x, x.str(o[1], l), "current", a);
         getM(x, o[2], l, m); matMul(a, m, r); put(x, o[0], l, xformVector(r, get(x, o[3], l))));
}
, FN {
    EACH(float a[16]; float m[16]; float r[16]; matrixFor(x, x.str(o[1], l), "current", a);
         getM(x, o[2], l, m); matMul(a, m, r); put(x, o[0], l, xformNormal(r, get(x, o[3], l))));
}
}
;
add(kinds[k].name, sig(L + ":s" + L), to[k]);
add(kinds[k].name, sig(L + ":ss" + L), fromTo[k]);
add(kinds[k].name, sig(L + ":m" + L), byMatrix[k]);
add(kinds[k].name, sig(L + ":sm" + L), fromMatrix[k]);
}
add(
    "spacematrix", "m:sm", FN {
        EACH(float a[16]; float m[16]; float r[16]; matrixFor(x, x.str(o[1], l), "current", a);
             getM(x, o[2], l, m); matMul(m, a, r); putM(x, o[0], l, r));
    });
add(
    "ctransform", "c:sc", FN {
        EACH(V3 c = get(x, o[2], l); V3 r = c; fromRgb(x.str(o[1], l), c, r); put(x, o[0], l, r));
    });
add(
    "ctransform", "c:ssc", FN {
        EACH(V3 c = get(x, o[3], l); V3 rgb = c; V3 r = c; toRgb(x.str(o[1], l), c, rgb);
             fromRgb(x.str(o[2], l), rgb, r); put(x, o[0], l, r));
    });
add(
    "determinant", "f:m", FN {
        EACH(float m[16]; getM(x, o[1], l, m);
             auto d3 =
                 [&](int a, int b, int c, int r0, int r1, int r2) {
                     return m[r0 * 4 + a] *
                                (m[r1 * 4 + b] * m[r2 * 4 + c] - m[r1 * 4 + c] * m[r2 * 4 + b]) -
                            m[r0 * 4 + b] *
                                (m[r1 * 4 + a] * m[r2 * 4 + c] - m[r1 * 4 + c] * m[r2 * 4 + a]) +
                            m[r0 * 4 + c] *
                                (m[r1 * 4 + a] * m[r2 * 4 + b] - m[r1 * 4 + b] * m[r2 * 4 + a]);
                 };
             A(0) = m[0] * d3(1, 2, 3, 1, 2, 3) - m[1] * d3(0, 2, 3, 1, 2, 3) +
                    m[2] * d3(0, 1, 3, 1, 2, 3) - m[3] * d3(0, 1, 2, 1, 2, 3));
    });
add(
    "translate", "m:mv", FN {
        EACH(float m[16]; float t[16]; float r[16]; getM(x, o[1], l, m); identity(t); t[12] = A(2);
             t[13] = x.f(o[2] + 1, l); t[14] = x.f(o[2] + 2, l); matMul(t, m, r);
             putM(x, o[0], l, r));
    });
add(
    "scale", "m:mp", FN {
        EACH(float m[16]; float t[16]; float r[16]; getM(x, o[1], l, m); identity(t); t[0] = A(2);
             t[5] = x.f(o[2] + 1, l); t[10] = x.f(o[2] + 2, l); matMul(t, m, r);
             putM(x, o[0], l, r));
    });
add(
    "rotate", "m:mfv", FN {
        EACH(float m[16]; float t[16]; float r[16]; getM(x, o[1], l, m); identity(t);
             V3 a = norm(get(x, o[3], l)); float c = std::cos(A(2)), s = std::sin(A(2)), k = 1 - c;
             t[0] = k * a.x * a.x + c; t[1] = k * a.x * a.y + s * a.z;
             t[2] = k * a.x * a.z - s * a.y; t[4] = k * a.x * a.y - s * a.z;
             t[5] = k * a.y * a.y + c; t[6] = k * a.y * a.z + s * a.x;
             t[8] = k * a.x * a.z + s * a.y; t[9] = k * a.y * a.z - s * a.x;
             t[10] = k * a.z * a.z + c; matMul(t, m, r); putM(x, o[0], l, r));
    });
add(
    "rotate", "p:pfpp", FN {
        EACH(V3 q = get(x, o[1], l); float ang = A(2); V3 p0 = get(x, o[3], l);
             V3 a = norm(get(x, o[4], l) - p0); V3 v = q - p0; float c = std::cos(ang);
             float s = std::sin(ang); V3 r = v * c + cross(a, v) * s + a * (dot(a, v) * (1 - c));
             put(x, o[0], l, r + p0));
    });
add(
    "ptlined", "f:ppp", FN {
        EACH(V3 a = get(x, o[1], l); V3 b = get(x, o[2], l); V3 q = get(x, o[3], l); V3 d = b - a;
             float dd = dot(d, d); float t = dd > 0 ? dot(q - a, d) / dd : 0;
             t = std::clamp(t, 0.0f, 1.0f); A(0) = len(q - (a + d * t)));
    });
add(
    "depth", "f:p", FN {
        EACH(float p[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
             A(0) = x.services() ? x.services()->depth(p) : 0.0f);
    });
add(
    "calculatenormal", "n:p",
    FN {
        V3 du{diff(x, o[1], 1), diff(x, o[1] + 1, 1), diff(x, o[1] + 2, 1)};
        V3 dv{diff(x, o[1], 2), diff(x, o[1] + 1, 2), diff(x, o[1] + 2, 2)};
        V3 n0 = cross(du, dv);
        EACH(V3 Ng = get(x, global::Ng, l); V3 nn = n0; if (len(nn) == 0) nn = get(x, global::N, l);
             else if (dot(nn, Ng) < 0) nn = nn * -1.0f; put(x, o[0], l, nn));
    },
    builtin_flag::Derivatives);
add(
    "area", "f:p",
    FN {
        V3 du{diff(x, o[1], 1), diff(x, o[1] + 1, 1), diff(x, o[1] + 2, 1)};
        V3 dv{diff(x, o[1], 2), diff(x, o[1] + 1, 2), diff(x, o[1] + 2, 2)};
        float a = len(cross(du * x.f(global::du, 0), dv * x.f(global::dv, 0)));
        EACH(A(0) = a);
    },
    builtin_flag::Derivatives);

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
            float r = std::max(A(3), 1e-6f);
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
            V3 R = I - nn[l] * (2 * dot(I, nn[l]));
            float k = std::pow(std::max(dot(R, L), 0.0f), A(3));
            put(x, o[0], l, get(x, o[0], l) + Cl * k);
        });
    },
    builtin_flag::Lights);
add(
    "specularbrdf", "c:vnvf", FN {
        EACH(V3 L = norm(get(x, o[1], l)); V3 N = norm(get(x, o[2], l));
             V3 V = norm(get(x, o[3], l)); V3 H = norm(L + V); float r = std::max(A(4), 1e-6f);
             float k = std::pow(std::max(dot(N, H), 0.0f), 8 / r);
             put(x, o[0], l, get(x, global::Cl, l) * k));
    });
add(
    "trace", "c:pv", FN {
        EACH(float P[3] = {A(1), x.f(o[1] + 1, l), x.f(o[1] + 2, l)};
             float R[3] = {A(2), x.f(o[2] + 1, l), x.f(o[2] + 2, l)}; float out[3] = {0, 0, 0};
             if (x.services()) x.services()->trace(x, l, P, R, out);
             put(x, o[0], l, V3{out[0], out[1], out[2]}));
    });

// textures: name, channel, coordinates, blur, width
add(
    "texture", "f:sfffff", FN {
        EACH(float v = 0; if (x.services()) x.services()->texture(x.str(o[1], l), toIndex(A(2), 3),
                                                                  A(3), A(4), A(5), A(6), &v, 1);
             A(0) = v);
    });
add(
    "texture", "c:sfffff", FN {
        EACH(float v[3] = {0, 0, 0}; if (x.services()) x.services()->texture(
            x.str(o[1], l), toIndex(A(2), 3), A(3), A(4), A(5), A(6), v, 3);
             put(x, o[0], l, V3{v[0], v[1], v[2]}));
    });
add(
    "environment", "f:sfvff", FN {
        EACH(float v = 0; float R[3] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l)};
             if (x.services()) x.services()->environment(x.str(o[1], l), toIndex(A(2), 3), R, A(4),
                                                         &v, 1);
             A(0) = v);
    });
add(
    "environment", "c:sfvff", FN {
        EACH(float v[3] = {0, 0, 0}; float R[3] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l)};
             if (x.services()) x.services()->environment(x.str(o[1], l), toIndex(A(2), 3), R, A(4),
                                                         v, 3);
             put(x, o[0], l, V3{v[0], v[1], v[2]}));
    });
add(
    "shadow", "f:sfpff", FN {
        EACH(float P[3] = {A(3), x.f(o[3] + 1, l), x.f(o[3] + 2, l)};
             A(0) = x.services() ? x.services()->shadowMap(x.str(o[1], l), P, A(4), A(5)) : 0.0f);
    });

// strings and messages
add(
    "printf", "0:s*", FN {
        EACH(if (x.services()) x.services()->print(
            formatText(x, l, x.str(o[1], l), o + 2, (n - 2) / 2)));
    });
add(
    "format", "s:s*",
    FN { EACH(x.str(o[0], l) = formatText(x, l, x.str(o[1], l), o + 2, (n - 2) / 2)); });
add(
    "concat", "s:s*", FN {
        EACH(std::string s = x.str(o[1], l);
             for (int k = 2; k + 1 < n; k += 2) s += x.str(o[k + 1], l); x.str(o[0], l) = s);
    });
add(
    "match", "f:ss",
    FN { EACH(A(0) = x.str(o[2], l).find(x.str(o[1], l)) != std::string::npos ? 1.0f : 0.0f); });

// queries: name (and a detail for textureinfo), then one output of any type
static const char* queries[] = {"lightsource", "surface",  "displacement",
                                "atmosphere",  "incident", "opposite",
                                "attribute",   "option",   "rendererinfo"};
static const BuiltinFn queryFns[] = {
#define QUERY(NAME)                                                                                \
    FN { runQuery(x, o, NAME, -1); }
    QUERY("lightsource"), QUERY("surface"),  QUERY("displacement"),
    QUERY("atmosphere"),  QUERY("incident"), QUERY("opposite"),
    QUERY("attribute"),   QUERY("option"),   QUERY("rendererinfo")};
for (size_t k = 0; k < std::size(queries); ++k)
    add(queries[k], "f:s*", queryFns[k]);
// A shade-op the source calls but no built-in provides: this renderer has no shade-op libraries,
// so the shader stops here with the function's name.
for (const char* s : {"f:s*", "c:s*", "p:s*", "v:s*", "n:s*", "m:s*", "s:s*"})
    add(
        "shadeop", s, FN {
            std::string fn = x.str(o[1], 0);
            throw ShaderError("shader \"" + x.shaderName() + "\" calls " + fn +
                              "(), a shade-op this renderer does not have (no DSO provides it)");
        });
// Ns of a light shader: the normal of the surface point being lit, from the renderer.
add(
    "Ns", "n:", FN {
        EACH(float v[3] = {}; std::string s;
             if (!x.services() || !x.services()->query(x, l, "global", "Ns", "", 'n', 1, v, &s))
                 for (int k = 0; k < 3; ++k) v[k] = x.f(global::N + k, l);
             for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = v[k]);
    });
add(
    "textureinfo", "f:ss*", FN { runQuery(x, o, "textureinfo", o[2]); });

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
                    int segs = count - 1;
                    float ft = t * static_cast<float>(segs);
                    int i = std::min(static_cast<int>(ft), segs - 1);
                    float f = ft - static_cast<float>(i);
                    for (int k = 0; k < w; ++k)
                        x.f(o[0] + k, l) =
                            x.f(v[2 * i + 1] + k, l) * (1 - f) + x.f(v[2 * i + 3] + k, l) * f;
                } else {
                    // Catmull-Rom through values 1 .. count-2; 0 and count-1 steer the ends.
                    int segs = count - 3;
                    float ft = t * static_cast<float>(segs);
                    int i = std::clamp(static_cast<int>(ft), 0, segs - 1);
                    float f = ft - static_cast<float>(i);
                    for (int k = 0; k < w; ++k) {
                        float p0 = x.f(v[2 * i + 1] + k, l), p1 = x.f(v[2 * i + 3] + k, l);
                        float p2 = x.f(v[2 * i + 5] + k, l), p3 = x.f(v[2 * i + 7] + k, l);
                        x.f(o[0] + k, l) = 0.5f * ((2 * p1) + (-p0 + p2) * f +
                                                   (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                                                   (-p0 + 3 * p1 - 3 * p2 + p3) * f * f * f);
                    }
                });
        });
addRayBuiltins(t);
addPointCloudBuiltins(t);
return t;
}

#undef A
#undef EACH
#undef FN

} // namespace

int letterWidth(char letter) {
    switch (letter) {
    case 'f':
    case 's':
        return 1;
    case 'm':
        return 16;
    case 'c':
    case 'p':
    case 'v':
    case 'n':
        return 3;
    default:
        return 0;
    }
}

const std::vector<Builtin>& builtins() {
    static const std::vector<Builtin> table = makeTable();
    return table;
}

std::string builtinKey(const Builtin& b) {
    return std::string(b.name) + ":" + b.signature;
}

const Builtin* findBuiltin(std::string_view key) {
    static const std::map<std::string, const Builtin*, std::less<>> index = [] {
        std::map<std::string, const Builtin*, std::less<>> m;
        for (const auto& b : builtins())
            m.emplace(builtinKey(b), &b);
        return m;
    }();
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

} // namespace lumenfold::sl
