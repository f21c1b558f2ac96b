#include "Scene.h"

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
    for (int a = 0; a < 3; ++a) {
        double o = r.o[a], d = r.d[a];
        double lo = a == 0 ? this->lo.x : a == 1 ? this->lo.y : this->lo.z;
        double hi = a == 0 ? this->hi.x : a == 1 ? this->hi.y : this->hi.z;
        if (d == 0) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        double inv = 1 / d;
        double ta = (lo - o) * inv, tb = (hi - o) * inv;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

BoundingBox Shape::bounds() const {
    if (kind == Planar)
        return planar->box;
    BoundingBox b;
    if (kind == Triangle) {
        for (const auto& p : v)
            b.add(p);
        return b;
    }
    double r = std::fabs(radius);
    double z0 = zmin, z1 = zmax;
    if (kind == Cone) {
        z0 = std::min(0.0, height);
        z1 = std::max(0.0, height);
    } else if (kind == Disk) {
        z0 = z1 = height;
    }
    for (int i = 0; i < 8; ++i) {
        Vec3 c{i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? z1 : z0};
        b.add(objectToCamera.point(c));
    }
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

bool Shape::intersect(const Ray& ray, double tmin, double tmax, Hit& hit) const {
    if (kind == Planar) {
        const PlanarPolygon& pg = *planar;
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
    if (kind == Triangle) {
        Vec3 e1 = v[1] - v[0], e2 = v[2] - v[0];
        Vec3 pv = cross(ray.d, e2);
        double det = dot(e1, pv);
        if (std::fabs(det) < 1e-300)
            return false;
        double inv = 1 / det;
        Vec3 tv = ray.o - v[0];
        double u = dot(tv, pv) * inv;
        if (u < 0 || u > 1)
            return false;
        Vec3 qv = cross(tv, e1);
        double w = dot(ray.d, qv) * inv;
        if (w < 0 || u + w > 1)
            return false;
        double tHit = dot(e2, qv) * inv;
        if (tHit <= tmin || tHit >= tmax)
            return false;
        hit.t = tHit;
        hit.p = ray.o + ray.d * tHit;
        double b0 = 1 - u - w;
        if (hasNormals)
            hit.n = normalize(vn[0] * b0 + vn[1] * u + vn[2] * w);
        else
            hit.n = normalize(cross(e1, e2));
        if (flipNormal)
            hit.n = -hit.n;
        hit.s = s[0] * b0 + s[1] * u + s[2] * w;
        hit.tt = t[0] * b0 + t[1] * u + t[2] * w;
        return true;
    }

    Vec3 o = cameraToObject.point(ray.o);
    Vec3 d = cameraToObject.vector(ray.d);
    double roots[2];
    int count = 0;
    if (kind == Disk) {
        if (d.z == 0)
            return false;
        roots[0] = (height - o.z) / d.z;
        count = 1;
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
        if (phi > thetamax + 1e-12)
            continue;
        Vec3 n;
        double vv = 0;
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
        } else if (kind == Cone) {
            double lo = std::min(0.0, height), hi = std::max(0.0, height);
            if (p.z < lo || p.z > hi)
                continue;
            double k = radius / height;
            n = {p.x, p.y, k * k * (height - p.z)};
            vv = p.z / height;
        } else {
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

} // namespace lumenfold::rib
