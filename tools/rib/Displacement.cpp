// True displacement: a quadric whose displacement shader is to move its silhouette is cut into a
// grid of triangles whose corners the shader moves.
#include "Interpreter.h"

#include <cmath>

namespace lumenfold::rib {

namespace {

// A point of the quadric at surface parameters (u, v), in object space; false for the kinds
// not handled here.
bool quadricPoint(const Quadric& s, double u, double v, Vec3& p) {
    double theta = u * s.thetamax, c = std::cos(theta), sn = std::sin(theta);
    switch (s.kind) {
    case Quadric::Sphere: {
        double r = std::fabs(s.radius);
        if (r == 0)
            return false;
        double lo = std::asin(std::clamp(std::min(s.zmin, s.zmax) / r, -1.0, 1.0));
        double hi = std::asin(std::clamp(std::max(s.zmin, s.zmax) / r, -1.0, 1.0));
        double phi = lo + v * (hi - lo);
        p = {r * c * std::cos(phi), r * sn * std::cos(phi), r * std::sin(phi)};
        return true;
    }
    case Quadric::Cylinder:
        p = {s.radius * c, s.radius * sn, s.zmin + v * (s.zmax - s.zmin)};
        return true;
    case Quadric::Cone:
        p = {s.radius * (1 - v) * c, s.radius * (1 - v) * sn, v * s.height};
        return true;
    case Quadric::Disk:
        p = {s.radius * (1 - v) * c, s.radius * (1 - v) * sn, s.height};
        return true;
    default:
        return false;
    }
}

} // namespace

bool Interpreter::displaceQuadric(const Quadric& shape) {
    const int nu = 96, nv = 48;
    const int cols = nu + 1, rows = nv + 1;
    std::vector<Vec3> object(static_cast<size_t>(cols * rows)), P(object.size()), N(object.size());
    std::vector<double> s(object.size()), t(object.size());
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            size_t k = static_cast<size_t>(j * cols + i);
            double u = double(i) / nu, v = double(j) / nv, h = 1e-4;
            Vec3 a, b, c, d;
            if (!quadricPoint(shape, u, v, object[k]) ||
                !quadricPoint(shape, std::min(u + h, 1.0), v, a) ||
                !quadricPoint(shape, std::max(u - h, 0.0), v, b) ||
                !quadricPoint(shape, u, std::min(v + h, 1.0), c) ||
                !quadricPoint(shape, u, std::max(v - h, 0.0), d))
                return false;
            // Outward: away from the axis (up for a disk), turned as the quadric's normal is.
            Vec3 n = cross(a - b, c - d);
            Vec3 away =
                shape.kind == Quadric::Disk ? Vec3{0, 0, 1} : object[k] - Vec3{0, 0, object[k].z};
            if (length(n) == 0)
                n = away;
            if (dot(n, away) < 0)
                n = -n;
            if (shape.flipNormal)
                n = -n;
            P[k] = shape.objectToCamera.point(object[k]);
            N[k] = normalize(shape.cameraToObject.normalByInverse(n));
            s[k] = u;
            t[k] = v;
        }
    Scene frame;
    frame.camera = m_camera;
    frame.worldToCamera = m_worldToCamera;
    for (const auto& [name, m] : m_coordinateSystems)
        frame.coordinateSystems[name] = m;
    ShadingContext shading(frame, {}, false);
    shading.displaceGrid(*m_attr.material.displacement, m_attr.material, cols, rows, P, N, s, t);
    // Back into object space, with normals from the moved grid.
    std::vector<Vec3> moved(P.size()), normals(P.size());
    for (size_t k = 0; k < P.size(); ++k)
        moved[k] = shape.cameraToObject.point(P[k]);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            auto at = [&](int x, int y) {
                return moved[static_cast<size_t>(std::clamp(y, 0, nv) * cols +
                                                 std::clamp(x, 0, nu))];
            };
            size_t k = static_cast<size_t>(j * cols + i);
            Vec3 n = cross(at(i + 1, j) - at(i - 1, j), at(i, j + 1) - at(i, j - 1));
            Vec3 before = shape.cameraToObject.vector(N[k]);
            if (dot(n, before) < 0)
                n = -n;
            normals[k] = length(n) > 0 ? normalize(n) : before;
        }
    std::vector<int> tris;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            int a = j * cols + i, b = a + 1, c = a + cols, d = c + 1;
            tris.insert(tris.end(), {a, b, d, a, d, c});
        }
    // The moved surface is shaded as it is: its displacement has been done.
    auto displacement = m_attr.material.displacement;
    m_attr.material.displacement = nullptr;
    m_materialDirty = true;
    addMesh(moved, tris, normals, s, t, nullptr, {});
    m_attr.material.displacement = displacement;
    m_materialDirty = true;
    return true;
}

} // namespace lumenfold::rib
