#include "Scene.h"

#include "Instance.h"
#include "Mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumenfold::rib {

const Param* ParamList::find(const std::string& name) const {
    for (const auto& p : items)
        if (p.name == name)
            return &p;
    return nullptr;
}

double ParamList::number(const std::string& name, double fallback) const {
    const Param* p = find(name);
    return p && !p->numbers.empty() ? p->numbers[0] : fallback;
}

Vec3 ParamList::triple(const std::string& name, Vec3 fallback) const {
    const Param* p = find(name);
    if (!p || p->numbers.empty())
        return fallback;
    if (p->numbers.size() < 3)
        return {p->numbers[0], p->numbers[0], p->numbers[0]};
    return {p->numbers[0], p->numbers[1], p->numbers[2]};
}

std::string ParamList::string(const std::string& name, const std::string& fallback) const {
    const Param* p = find(name);
    return p && !p->strings.empty() ? p->strings[0] : fallback;
}

bool BoundingBox::hit(const Ray& r, double tmax) const {
    double t0 = 0, t1 = tmax;
    return ClipRayToBox(lo, hi, r.o, r.d, t0, t1);
}

bool Shape::variable(const Hit& hit, const std::string& name, double* out, int components) const {
    if (!variables)
        return false;
    const PrimitiveVariables::Variable* v = variables->find(name);
    if (!v || v->components < components)
        return false;
    size_t n = static_cast<size_t>(v->components);
    // The corners, their facevarying values and the face of the triangle hit.
    int cornerOf[3] = {0, 0, 0};
    int faceCornerOf[3] = {0, 0, 0};
    int faceOf = 0;
    const TriangleMesh* mesh = as<TriangleMesh>();
    if (mesh && hit.element >= 0 && size_t(hit.element) < mesh->triangleCount()) {
        mesh->corners(hit.element, cornerOf);
        mesh->faceCorners(hit.element, faceCornerOf);
        faceOf = mesh->face(hit.element);
    }
    if (v->storage == PrimitiveVariables::Storage::PerPrimitive) {
        const BlobbyShape* b = as<BlobbyShape>();
        if (!b || v->values.size() < b->blobby->primitiveCount() * n || n > 16)
            return false;
        double all[16];
        b->blobby->blend(b->cameraToObject.point(hit.p), v->values, v->components, all);
        std::copy(all, all + components, out);
        return true;
    }
    size_t highest =
        v->storage == PrimitiveVariables::Storage::Constant   ? 0
        : v->storage == PrimitiveVariables::Storage::Bilinear ? 3
        : v->storage == PrimitiveVariables::Storage::PerFace  ? static_cast<size_t>(faceOf)
        : v->storage == PrimitiveVariables::Storage::PerCorner
            ? static_cast<size_t>(std::max({faceCornerOf[0], faceCornerOf[1], faceCornerOf[2]}))
            : static_cast<size_t>(std::max({cornerOf[0], cornerOf[1], cornerOf[2]}));
    if ((highest + 1) * n > v->values.size())
        return false;
    auto at = [&](size_t index, int c) { return v->values[index * n + static_cast<size_t>(c)]; };
    for (int c = 0; c < components; ++c) {
        switch (v->storage) {
        case PrimitiveVariables::Storage::Constant:
            out[c] = at(0, c);
            break;
        case PrimitiveVariables::Storage::PerFace:
            out[c] = at(static_cast<size_t>(faceOf), c);
            break;
        case PrimitiveVariables::Storage::PerPrimitive:
            break; // answered above
        case PrimitiveVariables::Storage::Bilinear: {
            double u = std::clamp(hit.s, 0.0, 1.0), w = std::clamp(hit.tt, 0.0, 1.0);
            out[c] = (at(0, c) * (1 - u) + at(1, c) * u) * (1 - w) +
                     (at(2, c) * (1 - u) + at(3, c) * u) * w;
            break;
        }
        case PrimitiveVariables::Storage::PerVertex:
        case PrimitiveVariables::Storage::PerCorner: {
            const int* k =
                v->storage == PrimitiveVariables::Storage::PerVertex ? cornerOf : faceCornerOf;
            out[c] = at(static_cast<size_t>(k[0]), c) * (1 - hit.b1 - hit.b2) +
                     at(static_cast<size_t>(k[1]), c) * hit.b1 +
                     at(static_cast<size_t>(k[2]), c) * hit.b2;
            break;
        }
        }
    }
    return true;
}

BoundingBox Shape::bounds() const {
    return std::visit([](const auto& g) { return BoundingBox(g->bounds()); }, geometry);
}

bool Shape::intersect(const Ray& ray, double tmin, double tmax, Hit& hit) const {
    return std::visit([&](const auto& g) { return g->intersect(ray, tmin, tmax, hit); }, geometry);
}

BoundingBox BlobbyShape::bounds() const {
    BoundingBox local;
    local.lo = blobby->lo();
    local.hi = blobby->hi();
    return local.movedBy(objectToCamera);
}

BoundingBox Quadric::bounds() const {
    double r = std::fabs(radius);
    double z0 = zmin, z1 = zmax;
    if (kind == Cone) {
        z0 = std::min(0.0, height);
        z1 = std::max(0.0, height);
    } else if (kind == Disk) {
        z0 = z1 = height;
    } else if (kind == Torus) {
        r = std::fabs(radius) + std::fabs(height);
        z0 = -std::fabs(height);
        z1 = std::fabs(height);
    } else if (kind == Hyperboloid) {
        r = std::max(std::hypot(p1.x, p1.y), std::hypot(p2.x, p2.y));
        z0 = std::min(p1.z, p2.z);
        z1 = std::max(p1.z, p2.z);
    } else {
        z0 = std::min(zmin, zmax);
        z1 = std::max(zmin, zmax);
    }
    BoundingBox local;
    local.lo = {-r, -r, z0};
    local.hi = {r, r, z1};
    BoundingBox b = local.movedBy(objectToCamera);
    // Widen a little so rounding never loses a grazing hit.
    Vec3 pad = (b.hi - b.lo) * 1e-6 + Vec3{1e-9, 1e-9, 1e-9};
    b.lo = b.lo - pad;
    b.hi = b.hi + pad;
    return b;
}

namespace {

double angleOf(double x, double y) {
    double phi = std::atan2(y, x);
    return phi < 0 ? phi + 2 * std::numbers::pi : phi;
}

} // namespace

bool PlanarPolygon::intersect(const Ray& ray, double tmin, double tmax, Hit& hit) const {
    const PlanarPolygon& pg = *this;
    double dn = dot(ray.d, pg.normal);
    if (std::fabs(dn) < 1e-300)
        return false;
    double tHit = dot(pg.origin - ray.o, pg.normal) / dn;
    if (!(tHit > tmin && tHit < tmax))
        return false;
    Vec3 p = ray.o + ray.d * tHit;
    double u = p[pg.axisU], v = p[pg.axisV];
    bool inside = false;
    for (const auto& loop : pg.loops) {
        size_t n = loop.size() / 2;
        for (size_t a = 0, b = n - 1; a < n; b = a++) {
            double ua = loop[2 * a], va = loop[2 * a + 1];
            double ub = loop[2 * b], vb = loop[2 * b + 1];
            if ((va > v) != (vb > v) && u < (ub - ua) * (v - va) / (vb - va) + ua)
                inside = !inside;
        }
    }
    if (!inside)
        return false;
    hit.t = tHit;
    hit.p = p;
    hit.n = flipNormal ? -pg.normal : pg.normal;
    hit.s = u;
    hit.tt = v;
    return true;
}

bool BlobbyShape::intersect(const Ray& ray, double tmin, double tmax, Hit& hit) const {
    Vec3 o = cameraToObject.point(ray.o);
    Vec3 d = cameraToObject.vector(ray.d);
    double tHit = 0;
    if (!blobby->intersect(o, d, tmin, tmax, tHit))
        return false;
    Vec3 p = o + d * tHit;
    hit.t = tHit;
    hit.p = ray.o + ray.d * tHit;
    hit.n = normalize(cameraToObject.normalByInverse(-blobby->gradient(p)));
    if (flipNormal)
        hit.n = -hit.n;
    hit.s = p.x;
    hit.tt = p.y;
    return true;
}

bool Quadric::intersect(const Ray& ray, double tmin, double tmax, Hit& hit) const {
    Vec3 o = cameraToObject.point(ray.o);
    Vec3 d = cameraToObject.vector(ray.d);
    double roots[4];
    int count = 0;
    if (kind == Disk) {
        if (d.z == 0)
            return false;
        roots[0] = (height - o.z) / d.z;
        count = 1;
    } else if (kind == Torus) {
        count = torusRoots(o, d, tmin, tmax, roots);
    } else {
        double a, b, c;
        if (kind == Sphere) {
            a = dot(d, d);
            b = 2 * dot(o, d);
            c = dot(o, o) - radius * radius;
        } else if (kind == Cylinder) {
            a = d.x * d.x + d.y * d.y;
            b = 2 * (o.x * d.x + o.y * d.y);
            c = o.x * o.x + o.y * o.y - radius * radius;
        } else if (kind == Paraboloid) {
            // x^2 + y^2 = k z with k = rmax^2 / zmax
            double k = radius * radius / zmax;
            a = d.x * d.x + d.y * d.y;
            b = 2 * (o.x * d.x + o.y * d.y) - k * d.z;
            c = o.x * o.x + o.y * o.y - k * o.z;
        } else if (kind == Hyperboloid) {
            // x^2 + y^2 = |L(v)|^2 in the xy plane, v the height of the hit along the line L
            // from p1 to p2.
            double dz = p2.z - p1.z;
            double v0 = (o.z - p1.z) / dz, vd = d.z / dz;
            double ex = p1.x + (p2.x - p1.x) * v0, fx = (p2.x - p1.x) * vd;
            double ey = p1.y + (p2.y - p1.y) * v0, fy = (p2.y - p1.y) * vd;
            a = d.x * d.x + d.y * d.y - fx * fx - fy * fy;
            b = 2 * (o.x * d.x + o.y * d.y - ex * fx - ey * fy);
            c = o.x * o.x + o.y * o.y - ex * ex - ey * ey;
        } else {
            if (height == 0)
                return false;
            double k = radius / height;
            double k2 = k * k;
            double hz = height - o.z;
            a = d.x * d.x + d.y * d.y - k2 * d.z * d.z;
            b = 2 * (o.x * d.x + o.y * d.y + k2 * hz * d.z);
            c = o.x * o.x + o.y * o.y - k2 * hz * hz;
        }
        if (std::fabs(a) < 1e-300) {
            if (std::fabs(b) < 1e-300)
                return false;
            roots[0] = -c / b;
            count = 1;
        } else {
            double disc = b * b - 4 * a * c;
            if (disc < 0)
                return false;
            double sq = std::sqrt(disc);
            // The numerically stable pair of roots.
            double q = b < 0 ? -0.5 * (b - sq) : -0.5 * (b + sq);
            double r0 = q / a, r1 = q != 0 ? c / q : r0;
            roots[0] = std::min(r0, r1);
            roots[1] = std::max(r0, r1);
            count = 2;
        }
    }
    for (int i = 0; i < count; ++i) {
        double t = roots[i];
        if (!(t > tmin && t < tmax))
            continue;
        Vec3 p = o + d * t;
        double phi = angleOf(p.x, p.y);
        Vec3 n;
        double vv = 0;
        if (kind == Hyperboloid) {
            double v = (p.z - p1.z) / (p2.z - p1.z);
            if (v < -1e-12 || v > 1 + 1e-12)
                continue;
            Vec3 l = p1 + (p2 - p1) * v;
            // The sweep starts at the line's own angle at that height.
            phi = std::fmod(phi - angleOf(l.x, l.y) + 4 * std::numbers::pi, 2 * std::numbers::pi);
            if (phi > thetamax + 1e-12 && phi < 2 * std::numbers::pi - 1e-9)
                continue;
            if (phi >= 2 * std::numbers::pi - 1e-9)
                phi = 0;
            double dRdz = (l.x * (p2.x - p1.x) + l.y * (p2.y - p1.y)) / (p2.z - p1.z);
            n = {p.x, p.y, -dRdz};
            vv = v;
        } else {
            if (phi > thetamax + 1e-12)
                continue;
        }
        if (kind == Sphere) {
            double lo = std::min(zmin, zmax), hi = std::max(zmin, zmax);
            if (p.z < lo || p.z > hi)
                continue;
            n = p;
            double r = std::fabs(radius);
            auto lat = [&](double z) { return std::asin(std::clamp(z / r, -1.0, 1.0)); };
            double span = lat(zmax) - lat(zmin);
            vv = span != 0 ? (lat(p.z) - lat(zmin)) / span : 0;
        } else if (kind == Cylinder) {
            double lo = std::min(zmin, zmax), hi = std::max(zmin, zmax);
            if (p.z < lo || p.z > hi)
                continue;
            n = {p.x, p.y, 0};
            vv = zmax != zmin ? (p.z - zmin) / (zmax - zmin) : 0;
        } else if (kind == Paraboloid) {
            double lo = std::min(zmin, zmax), hi = std::max(zmin, zmax);
            if (p.z < lo || p.z > hi)
                continue;
            n = {p.x, p.y, -0.5 * radius * radius / zmax};
            vv = zmax != zmin ? (p.z - zmin) / (zmax - zmin) : 0;
        } else if (kind == Torus) {
            double ring = std::sqrt(p.x * p.x + p.y * p.y) - radius;
            double tube = std::atan2(p.z, ring);
            double span = zmax - zmin; // phimax - phimin, radians
            double along = std::fmod(tube - zmin, 2 * std::numbers::pi);
            if (along < 0)
                along += 2 * std::numbers::pi;
            if (along > std::fabs(span) + 1e-9)
                continue;
            double rr = std::sqrt(p.x * p.x + p.y * p.y);
            n = rr > 0 ? Vec3{p.x / rr * ring, p.y / rr * ring, p.z} : Vec3{0, 0, p.z};
            vv = span != 0 ? along / std::fabs(span) : 0;
        } else if (kind == Cone) {
            double lo = std::min(0.0, height), hi = std::max(0.0, height);
            if (p.z < lo || p.z > hi)
                continue;
            double k = radius / height;
            n = {p.x, p.y, k * k * (height - p.z)};
            vv = p.z / height;
        } else if (kind == Disk) {
            double rr = p.x * p.x + p.y * p.y;
            if (rr > radius * radius)
                continue;
            n = {0, 0, 1};
            vv = radius != 0 ? 1 - std::sqrt(rr) / std::fabs(radius) : 0;
        }
        hit.t = t;
        hit.p = ray.o + ray.d * t;
        hit.n = normalize(cameraToObject.normalByInverse(n));
        if (flipNormal)
            hit.n = -hit.n;
        hit.s = thetamax != 0 ? phi / thetamax : 0;
        hit.tt = vv;
        return true;
    }
    return false;
}

// The ray's crossings of the torus (x^2+y^2+z^2+R^2-r^2)^2 = 4 R^2 (x^2+y^2) between tmin and
// tmax, nearest first, found on the ray's stretch inside the torus' box.
int Quadric::torusRoots(const Vec3& o, const Vec3& d, double tmin, double tmax,
                        double roots[4]) const {
    double R = radius, r = height;
    double reach = std::fabs(R) + std::fabs(r);
    // Clip to the box first: the quartic is well conditioned only near the torus.
    double t0 = tmin, t1 = tmax;
    if (!ClipRayToBox({-reach, -reach, -std::fabs(r)}, {reach, reach, std::fabs(r)}, o, d, t0, t1))
        return 0;
    // In the variable x = t - t0 the polynomial has coefficients c[0] + c[1] x + ... + c[4] x^4.
    Vec3 q = o + d * t0;
    double dd = dot(d, d), qd = dot(q, d), qq = dot(q, q);
    double k = qq + R * R - r * r;
    double c[5];
    c[4] = dd * dd;
    c[3] = 4 * dd * qd;
    c[2] = 2 * dd * k + 4 * qd * qd - 4 * R * R * (d.x * d.x + d.y * d.y);
    c[1] = 4 * qd * k - 8 * R * R * (q.x * d.x + q.y * d.y);
    c[0] = k * k - 4 * R * R * (q.x * q.x + q.y * q.y);
    // Most rays through the box miss the torus: when the quartic keeps one sign along the whole
    // stretch (its Bernstein coefficients on it all clearly of that sign, far beyond rounding),
    // there is no root to look for, and the search below would have found none.
    double h = t1 - t0, a[5], scale = 0, power = 1;
    for (int i = 0; i <= 4; ++i, power *= h) {
        a[i] = c[i] * power;
        scale += std::fabs(a[i]);
    }
    const double bernstein[5] = {a[0], a[0] + a[1] / 4, a[0] + a[1] / 2 + a[2] / 6,
                                 a[0] + 0.75 * a[1] + a[2] / 2 + a[3] / 4,
                                 a[0] + a[1] + a[2] + a[3] + a[4]};
    const double margin = 1e-9 * scale;
    bool positive = true, negative = true;
    for (double b : bernstein) {
        positive = positive && b > margin;
        negative = negative && b < -margin;
    }
    if (positive || negative)
        return 0;
    double found[4];
    int n = polynomialRoots(c, 4, 0, h, found);
    for (int i = 0; i < n; ++i)
        roots[i] = found[i] + t0;
    return n;
}

namespace {

double evaluate(const double* c, int degree, double x) {
    double v = c[degree];
    for (int i = degree - 1; i >= 0; --i)
        v = v * x + c[i];
    return v;
}

} // namespace

int polynomialRoots(const double* c, int degree, double lo, double hi, double* out) {
    while (degree > 0 && c[degree] == 0)
        --degree;
    if (degree == 0)
        return 0;
    if (degree == 1) {
        double x = -c[0] / c[1];
        if (x >= lo && x <= hi) {
            out[0] = x;
            return 1;
        }
        return 0;
    }
    // The roots of the derivative split [lo, hi] into stretches where the polynomial is
    // monotonic; each holds at most one root, found by bisection.
    double derivative[8];
    for (int i = 1; i <= degree; ++i)
        derivative[i - 1] = c[i] * i;
    double stops[10];
    int count = 0;
    stops[count++] = lo;
    double critical[8];
    int nc = polynomialRoots(derivative, degree - 1, lo, hi, critical);
    for (int i = 0; i < nc; ++i)
        stops[count++] = critical[i];
    stops[count++] = hi;
    int found = 0;
    for (int i = 0; i + 1 < count; ++i) {
        double a = stops[i], b = stops[i + 1];
        double fa = evaluate(c, degree, a), fb = evaluate(c, degree, b);
        if (fa == 0) {
            if (found == 0 || out[found - 1] != a)
                out[found++] = a;
            continue;
        }
        if ((fa < 0) == (fb < 0))
            continue;
        // The bisection below evaluates the polynomial at each midpoint only for its sign.
        // Far from the root that sign is certain: a few safeguarded Newton steps find points on
        // either side (belowRoot, aboveRoot) where the value is far beyond the rounding error
        // of its evaluation, and midpoints beyond them take their side without an evaluation.
        // The midpoints, and so the root, are the same as with every sign evaluated.
        double reach = std::max(std::fabs(a), std::fabs(b)), bound = 0;
        for (int k = degree; k >= 0; --k)
            bound = bound * reach + std::fabs(c[k]);
        const double sure = 1e-13 * bound; // well beyond Horner's rounding error (~1e-15)
        double belowRoot = std::fabs(fa) > sure ? a : -HUGE_VAL;
        double aboveRoot = std::fabs(fb) > sure ? b : HUGE_VAL;
        if (belowRoot > -HUGE_VAL && aboveRoot < HUGE_VAL) {
            double lo = a, hi = b, x = 0.5 * (a + b);
            for (int it = 0; it < 12; ++it) {
                double fx = evaluate(c, degree, x);
                bool sideOfA = (fx < 0) == (fa < 0);
                if (std::fabs(fx) > sure) {
                    if (sideOfA)
                        belowRoot = std::max(belowRoot, x);
                    else
                        aboveRoot = std::min(aboveRoot, x);
                } else {
                    break;
                }
                (sideOfA ? lo : hi) = x;
                double slope = evaluate(derivative, degree - 1, x);
                double next = x - fx / slope;
                x = next > lo && next < hi ? next : 0.5 * (lo + hi);
            }
        }
        for (int it = 0; it < 80 && b - a > 1e-14 * (1 + std::fabs(a)); ++it) {
            double m = 0.5 * (a + b);
            // Selects rather than branches: the side is a coin toss for the predictor.
            bool sideOfA = m <= belowRoot;
            if (!sideOfA && m < aboveRoot)
                sideOfA = (evaluate(c, degree, m) < 0) == (fa < 0);
            a = sideOfA ? m : a;
            b = sideOfA ? b : m;
        }
        out[found++] = 0.5 * (a + b);
    }
    return found;
}

} // namespace lumenfold::rib
