#pragma once

#include "Bvh.h"
#include "Scene.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumenfold::rib {

// The triangles of one mesh primitive: shared vertices in camera space and three indices per
// triangle, with a hierarchy of its own. Triangles are kept in the hierarchy's leaf order, so
// beyond the vertex data a triangle costs its indices, its face and its share of the nodes.
class TriangleMesh {
public:
    struct Input {
        std::vector<Vec3> points;  // camera space
        std::vector<Vec3> normals; // camera-space unit normals per vertex, or empty
        std::vector<double> s, t;  // per vertex
        std::vector<int> triangles;
        std::vector<int> faces;       // per triangle, or empty (all face 0)
        std::vector<int> faceCorners; // per triangle corner, or empty
        std::shared_ptr<const PrimitiveVariables> variables;
        bool flipNormal = false;
    };
    // Takes the arrays over, drops triangles without area or with points that are not finite,
    // and builds the hierarchy on up to the given number of threads.
    TriangleMesh(Input&& in, int threads);

    size_t triangleCount() const { return m_corners.size() / 3; }
    const BoundingBox& bounds() const { return m_box; }
    // Bytes held, vertex data included.
    size_t bytes() const;
    size_t bytesPerTriangle() const; // beyond the vertex data, the hierarchy included

    bool intersect(const Ray& r, double tmin, double tmax, Hit& hit) const;
    // One triangle only (hit.element of an earlier hit).
    bool intersectTriangle(int32_t triangle, const Ray& r, double tmin, double tmax,
                           Hit& hit) const;

    // For callers that hold triangles in a hierarchy of their own: the distance and the weights
    // of corners 1 and 2 where r meets the triangle within (tmin, tmax), and the hit made of
    // them, as intersect gives it.
    bool crossing(int32_t triangle, const Ray& r, double tmin, double tmax, double& t, double& u,
                  double& w) const;
    void fill(int32_t triangle, const Ray& r, double t, double u, double w, Hit& hit) const;
    // Calls f(first, count, box) for the runs of triangles the leaves of the mesh's hierarchy
    // hold (one run of all of them when it has none), with a box around each run.
    template <class F> void forEachCluster(F&& f) const {
        if (m_bvh.empty()) {
            if (triangleCount() > 0)
                f(0, static_cast<int32_t>(triangleCount()), BoxF::around(m_box.lo, m_box.hi));
            return;
        }
        m_bvh.forEachLeaf(f);
    }

    // What a primitive variable lookup needs of a triangle.
    void corners(int32_t triangle, int out[3]) const;
    void faceCorners(int32_t triangle, int out[3]) const;
    int face(int32_t triangle) const;

private:
    std::vector<Vec3> m_points, m_normals;
    std::vector<double> m_s, m_t;
    std::vector<int32_t> m_corners, m_faces, m_faceCorners;
    std::shared_ptr<const PrimitiveVariables> m_variables;
    const PrimitiveVariables::Variable* m_cornerST = nullptr; // facevarying "st", if any
    bool m_flipNormal = false;
    BoundingBox m_box;
    Bvh m_bvh;
};

// In the header so that the hierarchies' leaf loops take it in: it is most of their work.
inline bool TriangleMesh::crossing(int32_t triangle, const Ray& ray, double tmin, double tmax,
                                   double& tHit, double& u, double& w) const {
    const int32_t* c = &m_corners[size_t(triangle) * 3];
    const Vec3& v0 = m_points[size_t(c[0])];
    Vec3 e1 = m_points[size_t(c[1])] - v0, e2 = m_points[size_t(c[2])] - v0;
    Vec3 pv = cross(ray.d, e2);
    double det = dot(e1, pv);
    if (std::fabs(det) < 1e-300)
        return false;
    double inv = 1 / det;
    Vec3 tv = ray.o - v0;
    u = dot(tv, pv) * inv;
    if (u < 0 || u > 1)
        return false;
    Vec3 qv = cross(tv, e1);
    w = dot(ray.d, qv) * inv;
    if (w < 0 || u + w > 1)
        return false;
    tHit = dot(e2, qv) * inv;
    return tHit > tmin && tHit < tmax;
}

} // namespace lumenfold::rib
