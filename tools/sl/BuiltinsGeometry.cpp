// The built-ins of geometry: components, lengths, normals, reflection and refraction, the
// transformations between spaces and of matrices, depth, calculatenormal and area.
#include "BuiltinSupport.h"
#include "BuiltinTable.h"

#include <map>
#include <numbers>
#include <string>

namespace lumenfold::sl {

using namespace support;

namespace {

// Transformations.

void identity(float m[16]) {
    // The diagonal of a 4 x 4 matrix lies at 0, 5, 10 and 15, the multiples of 5.
    for (int k = 0; k < 16; ++k)
        m[k] = k % 5 == 0 ? 1.0f : 0.0f;
}
// Fills m in every case and returns whether the transformation was found. The built-ins below
// ignore the result, so an unknown space leaves their value as it was.
bool matrixFor(Exec& x, std::string_view from, std::string_view to, float m[16]) {
    // Equal names need no services and count as success; different names without services get the
    // identity and false.
    if (from == to || !x.services()) {
        identity(m);
        return from == to;
    }
    // Whatever a failed lookup left in m is replaced, so callers don't see a half-filled matrix.
    if (!x.services()->spaceMatrix(from, to, m)) {
        identity(m);
        return false;
    }
    return true;
}
// Points are row vectors multiplied from the left, with the translation in m[12] to m[14]. The
// order of the products in the rest of the file depends on this convention.
V3 xformPoint(const float* m, V3 p) {
    float X = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    float Y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    float Z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    float W = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // The division matters for projections; an affine matrix has W = 1 and skips it. W = 0 has no
    // finite point, so the undivided values are returned.
    if (W != 1 && W != 0)
        return {X / W, Y / W, Z / W};
    return {X, Y, Z};
}
// Uses the upper 3 x 3 part alone: a direction doesn't move with the translation and has no W to
// divide by.
V3 xformVector(const float* m, V3 v) {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}
// Normals go through the inverse transpose.
V3 xformNormal(const float* m, V3 n) {
    float inv[16];
    // A singular matrix returns the normal unchanged. Otherwise n is multiplied by the rows of the
    // inverse: when x is scaled by 2, (1, 1, 0) becomes (0.5, 1, 0), still perpendicular to the
    // tangent (1, -1, 0), which has become (2, -1, 0). The length isn't restored.
    if (!invertMatrix(m, inv))
        return n;
    return {n.x * inv[0] + n.y * inv[1] + n.z * inv[2], n.x * inv[4] + n.y * inv[5] + n.z * inv[6],
            n.x * inv[8] + n.y * inv[9] + n.z * inv[10]};
}
// r = a * b, which for row vectors applies a first and then b. r must be a different array from a
// and b, because it is written while they are still being read.
void matMul(const float* a, const float* b, float* r) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
}
// A matrix takes 16 consecutive slots, row by row; this gathers one lane of them into a plain
// array for the functions above.
void getM(Exec& x, int32_t slot, int l, float* m) {
    for (int k = 0; k < 16; ++k)
        m[k] = x.f(slot + k, l);
}
void putM(Exec& x, int32_t slot, int l, const float* m) {
    for (int k = 0; k < 16; ++k)
        x.f(slot + k, l) = m[k];
}

} // namespace

// Gauss-Jordan elimination in double precision. The input is copied first and out is written only
// on success, so both may be the same array and a failure leaves out unchanged.
bool invertMatrix(const float* m, float* out) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The left half starts as m and the right half as the identity. The steps that turn
            // the left half into the identity turn the right half into the inverse.
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        // The largest remaining entry of the column becomes the pivot. This limits rounding errors
        // and handles a matrix with a 0 on its diagonal that can still be inverted, such as one
        // that swaps two axes.
        int piv = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[piv][c]))
                piv = r;
        // Written as a negated comparison so that a NaN pivot also counts as singular. The limit
        // is absolute and tiny, so a uniform scale of 1e-6 still inverts.
        if (!(std::fabs(a[piv][c]) > 1e-30))
            return false;
        if (piv != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[piv][k], a[c][k]);
        // The pivot is copied because the loop overwrites a[c][c] with 1 on its way; the columns
        // after it would otherwise be divided by 1.
        double p = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= p;
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0) {
                // Copied for the same reason: a[r][c] becomes 0 in the middle of the loop.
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

void addGeometryBuiltins(std::vector<Builtin>& t) {
    auto add = [&](const char* name, const char* sig, BuiltinFn fn, int flags = 0) {
        t.push_back({name, sig, fn, flags});
    };
    // geometry
    add(
        "xcomp", "f:p", FN { EACH(A(0) = x.f(o[1], l)); });
    add(
        "ycomp", "f:p", FN { EACH(A(0) = x.f(o[1] + 1, l)); });
    add(
        "zcomp", "f:p", FN { EACH(A(0) = x.f(o[1] + 2, l)); });
    // The point is an output argument, so the code writes into its own slots; with an R of 0 there
    // is no result in o[0] to fill.
    add(
        "setxcomp", "0:&pf", FN { EACH(x.f(o[1], l) = A(2)); });
    add(
        "setycomp", "0:&pf", FN { EACH(x.f(o[1] + 1, l) = A(2)); });
    add(
        "setzcomp", "0:&pf", FN { EACH(x.f(o[1] + 2, l) = A(2)); });
    // The three components lie in consecutive slots whatever the type letter, so one function
    // serves four signatures. 2 is the index of the last component.
    for (const char* s : {"f:cf", "f:pf", "f:vf", "f:nf"})
        add(
            "comp", s, FN { EACH(int i = toIndex(A(2), 2); A(0) = x.f(o[1] + i, l)); });
    for (const char* s : {"0:&cff", "0:&pff", "0:&vff", "0:&nff"})
        add(
            "setcomp", s, FN { EACH(int i = toIndex(A(2), 2); x.f(o[1] + i, l) = A(3)); });
    // Rows come first: comp(m, 1, 2) reads the slot at offset 1 * 4 + 2 = 6.
    add(
        "comp", "f:mff", FN {
            EACH(int r = toIndex(A(2), 3); int c = toIndex(A(3), 3);
                 A(0) = x.f(o[1] + r * 4 + c, l));
        });
    add(
        "setcomp", "0:&mfff", FN {
            EACH(int r = toIndex(A(2), 3); int c = toIndex(A(3), 3);
                 x.f(o[1] + r * 4 + c, l) = A(4));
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
    // Here the third argument takes the place of the global Ng as the reference.
    add(
        "faceforward", "v:vvv", FN {
            EACH(V3 N = get(x, o[1], l); V3 I = get(x, o[2], l); V3 Nr = get(x, o[3], l);
                 put(x, o[0], l, dot(I, Nr) > 0 ? N * -1.0f : N));
        });
    // N has to be of unit length, since it isn't normalized here. I = (1, -1, 0) and N = (0, 1, 0)
    // give (1, 1, 0).
    add(
        "reflect", "v:vv", FN {
            EACH(V3 I = get(x, o[1], l); V3 N = get(x, o[2], l);
                 put(x, o[0], l, I - N * (2 * dot(I, N))));
        });
    add(
        "refract", "v:vvf", FN {
            EACH(V3 I = get(x, o[1], l); V3 N = get(x, o[2], l); float eta = A(3);
                 float c = dot(I, N); float k = 1 - eta * eta * (1 - c * c);
                 put(x, o[0], l, k < 0 ? V3{0, 0, 0} : I * eta - N * (eta * c + std::sqrt(k))));
        });
    // Serves both fresnel signatures. kr starts at 1, which is the answer under total internal
    // reflection, where g2 is negative and the block below is skipped.
    auto fresnel = FN {
        EACH(
            V3 I = norm(get(x, o[1], l)); V3 N = norm(get(x, o[2], l)); float eta = A(3);
            float c = -dot(I, N); float sign = c < 0 ? -1.0f : 1.0f; float ci = std::fabs(c);
            float e = c < 0 ? 1 / eta : eta; float g2 = 1 / (e * e) - 1 + ci * ci; float kr = 1;
            if (g2 >= 0 && e > 0) {
                // The Fresnel formula for unpolarized light. Straight on (ci = 1) with eta = 1 /
                // 1.5, g is 1.5, a is 0.2 and b is 1, so kr = 0.5 * 0.04 * 2 = 0.04.
                float g = std::sqrt(g2);
                float a = (g - ci) / (g + ci);
                float b = (ci * (g + ci) - 1) / (ci * (g - ci) + 1);
                kr = 0.5f * a * a * (1 + b * b);
            } x.f(o[4], l) = std::clamp(kr, 0.0f, 1.0f);
            x.f(o[5], l) = 1 - x.f(o[4], l); if (n > 6) {
                // Slots 6 and 7 exist just in the long signature: the result's slot and five
                // arguments make 6 operands, and two more vectors make 8.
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
    // The position in this table selects the function in the four arrays below, so they must keep
    // the order point, vector, normal.
    static const Kind kinds[] = {{"transform", 'p', xformPoint},
                                 {"vtransform", 'v', xformVector},
                                 {"ntransform", 'n', xformNormal}};
    // The table keeps pointers into these strings, so they are static and must not move once
    // added.
    static std::vector<std::string> tsigs;
    // Short strings may store their characters inside the string object, so growing the vector
    // would break pointers already handed out. The loop adds 3 * 4 = 12; more signatures need a
    // larger reserve.
    tsigs.reserve(16);
    for (int k = 0; k < 3; ++k) {
        std::string L(1, kinds[k].l);
        auto sig = [&](const std::string& s) {
            tsigs.push_back(s);
            return tsigs.back().c_str();
        };
        // transform(to, p): from current to the named space. The matrix is fetched for each lane
        // because the name may differ between lanes.
        static const BuiltinFn to[3] = {
            FN{EACH(float m[16]; matrixFor(x, "current", x.str(o[1], l), m);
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
};
// transform(from, to, p): both names come from the arguments, so the value moves to o[3].
static const BuiltinFn fromTo[3] = {
    FN{EACH(float m[16]; matrixFor(x, x.str(o[1], l), x.str(o[2], l), m);
            put(x, o[0], l, xformPoint(m, get(x, o[3], l))));
} // namespace lumenfold::sl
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
// transform(m, p): the matrix is used as given, without a lookup of spaces.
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
// transform(from, m, p): a * m takes the value from the named space to current and then through m.
// One combined matrix also lets normals be inverted once.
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
// The same letter stands for the result and the value: k = 0 registers "p:sp", k = 1 "v:sv" and k
// = 2 "n:sn".
add(kinds[k].name, sig(L + ":s" + L), to[k]);
add(kinds[k].name, sig(L + ":ss" + L), fromTo[k]);
add(kinds[k].name, sig(L + ":m" + L), byMatrix[k]);
add(kinds[k].name, sig(L + ":sm" + L), fromMatrix[k]);
}
// The product is m * a here, so m applies first and the step from the named space to current
// follows, the reverse of the order in fromMatrix.
add(
    "spacematrix", "m:sm", FN {
        EACH(float a[16]; float m[16]; float r[16]; matrixFor(x, x.str(o[1], l), "current", a);
             getM(x, o[2], l, m); matMul(m, a, r); putM(x, o[0], l, r));
    });
// Expands along the first row with alternating signs. A scale by 2 on three axes, with 1 in the
// last corner, gives 8.
add(
    "determinant", "f:m", FN {
        EACH(float m[16]; getM(x, o[1], l, m);
             auto d3 =
                 [&](int a, int b, int c, int r0, int r1, int r2) {
                     // The determinant of the 3 x 3 part made of columns a, b, c and rows r0, r1,
                     // r2.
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
// t stands on the left of the product, so the translation happens before m: the offset is measured
// in the space m starts from. scale and the matrix form of rotate work the same way.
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
// Rotation by an angle in radians about an axis through the origin, laid out for row vectors. A
// quarter turn about z makes the first row (0, 1, 0), so x turns to y. The entries not set here
// keep their identity values.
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
// Turns q about the line through the two points: it is shifted so that the first lies at the
// origin, rotated, and shifted back. With the axis from (0, 0, 0) to (0, 0, 1), a quarter turn
// takes (1, 0, 0) to (0, 1, 0).
add(
    "rotate", "p:pfpp", FN {
        EACH(V3 q = get(x, o[1], l); float ang = A(2); V3 p0 = get(x, o[3], l);
             V3 a = norm(get(x, o[4], l) - p0); V3 v = q - p0; float c = std::cos(ang);
             float s = std::sin(ang); V3 r = v * c + cross(a, v) * s + a * (dot(a, v) * (1 - c));
             put(x, o[0], l, r + p0));
    });
// t is the foot of the perpendicular along the segment, held to its ends. From (0, 0, 0) to (2, 0,
// 0) with q = (3, 1, 0), t is 6 / 4 = 1.5, becomes 1, and the distance is measured to the second
// end. A segment of length 0 gives the distance to its first point.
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
// The cross product is taken once for the run and then oriented at each lane to the side of Ng.
// Where it vanishes, as on a collapsed edge, the lane's shading normal N is used. The result isn't
// normalized.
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
// The two derivatives, scaled by the steps in u and v, span a parallelogram whose area is the
// length of their cross product. The steps come from lane 0 and the one result goes to the whole
// run.
add(
    "area", "f:p",
    FN {
        V3 du{diff(x, o[1], 1), diff(x, o[1] + 1, 1), diff(x, o[1] + 2, 1)};
        V3 dv{diff(x, o[1], 2), diff(x, o[1] + 1, 2), diff(x, o[1] + 2, 2)};
        float a = len(cross(du * x.f(global::du, 0), dv * x.f(global::dv, 0)));
        EACH(A(0) = a);
    },
    builtin_flag::Derivatives);
}

} // namespace lumenfold::sl
