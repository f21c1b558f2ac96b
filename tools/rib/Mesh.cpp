#include "Mesh.h"

#include "Cores.h"

#include <cmath>
#include <thread>

namespace lumenfold::rib {

namespace {

bool finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

template <class T>
void permute(std::vector<T>& values, const std::vector<int32_t>& order, size_t per) {
    if (values.empty())
        return;
    std::vector<T> out(values.size());
    for (size_t k = 0; k < order.size(); ++k)
        std::copy_n(values.begin() + static_cast<ptrdiff_t>(size_t(order[k]) * per), per,
                    out.begin() + static_cast<ptrdiff_t>(k * per));
    values = std::move(out);
}

// Below this many triangles a mesh is tested triangle by triangle.
constexpr size_t kFlatMesh = 4;

} // namespace

TriangleMesh::TriangleMesh(Input&& in, int threads)
    : m_points(std::move(in.points))
    , m_normals(std::move(in.normals))
    , m_s(std::move(in.s))
    , m_t(std::move(in.t))
    , m_variables(std::move(in.variables))
    , m_flipNormal(in.flipNormal) {
    if (m_normals.size() != m_points.size())
        m_normals.clear();
    bool perCorner = false;
    if (m_variables) {
        for (const auto& v : m_variables->items)
            perCorner = perCorner || v.storage == PrimitiveVariables::Storage::PerCorner;
        // Facevarying texture coordinates go to the corners of each triangle.
        if (const auto* v = m_variables->find("st");
            v && v->storage == PrimitiveVariables::Storage::PerCorner && v->components == 2)
            m_cornerST = v;
    }
    bool anyFace = false;
    for (int f : in.faces)
        anyFace = anyFace || f != 0;
    const size_t n = m_points.size();
    for (size_t k = 0; k + 2 < in.triangles.size(); k += 3) {
        const int* c = &in.triangles[k];
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || size_t(c[0]) >= n || size_t(c[1]) >= n ||
            size_t(c[2]) >= n)
            continue;
        const Vec3 &a = m_points[size_t(c[0])], &b = m_points[size_t(c[1])],
                   &d = m_points[size_t(c[2])];
        if (!(finite(a) && finite(b) && finite(d) && length(cross(b - a, d - a)) > 0))
            continue;
        m_corners.insert(m_corners.end(), c, c + 3);
        if (anyFace)
            m_faces.push_back(k / 3 < in.faces.size() ? in.faces[k / 3] : 0);
        if (perCorner)
            for (size_t j = k; j < k + 3; ++j)
                m_faceCorners.push_back(j < in.faceCorners.size() ? in.faceCorners[j] : 0);
    }
    std::vector<int>().swap(in.triangles);
    std::vector<int>().swap(in.faces);
    std::vector<int>().swap(in.faceCorners);
    m_corners.shrink_to_fit();
    m_faces.shrink_to_fit();
    m_faceCorners.shrink_to_fit();
    for (int32_t v : m_corners)
        m_box.add(m_points[size_t(v)]);
    const size_t count = triangleCount();
    if (count <= kFlatMesh)
        return;
    std::vector<BoxF> boxes(count);
    for (size_t k = 0; k < count; ++k) {
        BoundingBox b;
        for (int c = 0; c < 3; ++c)
            b.add(m_points[size_t(m_corners[3 * k + size_t(c)])]);
        boxes[k] = BoxF::around(b.lo, b.hi);
    }
    if (threads <= 0)
        threads = usableCores();
    m_bvh.build(std::move(boxes), threads);
    permute(m_corners, m_bvh.order(), 3);
    permute(m_faces, m_bvh.order(), 1);
    permute(m_faceCorners, m_bvh.order(), 3);
    m_bvh.dropOrder();
}

size_t TriangleMesh::bytes() const {
    return m_points.capacity() * sizeof(Vec3) + m_normals.capacity() * sizeof(Vec3) +
           (m_s.capacity() + m_t.capacity()) * sizeof(double) + sizeof(*this) +
           bytesPerTriangle() * triangleCount();
}

size_t TriangleMesh::bytesPerTriangle() const {
    size_t n = std::max<size_t>(triangleCount(), 1);
    size_t own =
        (m_corners.capacity() + m_faces.capacity() + m_faceCorners.capacity()) * sizeof(int32_t);
    return (own + m_bvh.bytes() + n - 1) / n;
}

void TriangleMesh::corners(int32_t triangle, int out[3]) const {
    for (int c = 0; c < 3; ++c)
        out[c] = m_corners[size_t(triangle) * 3 + size_t(c)];
}

void TriangleMesh::faceCorners(int32_t triangle, int out[3]) const {
    for (int c = 0; c < 3; ++c)
        out[c] = m_faceCorners.empty() ? 0 : m_faceCorners[size_t(triangle) * 3 + size_t(c)];
}

int TriangleMesh::face(int32_t triangle) const {
    return m_faces.empty() ? 0 : m_faces[size_t(triangle)];
}

void TriangleMesh::fill(int32_t triangle, const Ray& ray, double tHit, double u, double w,
                        Hit& hit) const {
    const int32_t* c = &m_corners[size_t(triangle) * 3];
    const Vec3& v0 = m_points[size_t(c[0])];
    Vec3 e1 = m_points[size_t(c[1])] - v0, e2 = m_points[size_t(c[2])] - v0;
    hit.t = tHit;
    hit.p = ray.o + ray.d * tHit;
    double b0 = 1 - u - w;
    hit.ng = normalize(cross(e1, e2));
    bool smooth = !m_normals.empty();
    for (int k = 0; k < 3 && smooth; ++k)
        smooth = length(m_normals[size_t(c[k])]) > 0.5;
    hit.n = smooth ? normalize(m_normals[size_t(c[0])] * b0 + m_normals[size_t(c[1])] * u +
                               m_normals[size_t(c[2])] * w)
                   : hit.ng;
    if (m_flipNormal) {
        hit.n = -hit.n;
        hit.ng = -hit.ng;
    }
    double s[3], t[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = m_s[size_t(c[k])];
        t[k] = m_t[size_t(c[k])];
        if (m_cornerST && !m_faceCorners.empty()) {
            size_t fv = size_t(m_faceCorners[size_t(triangle) * 3 + size_t(k)]);
            if (2 * fv + 1 < m_cornerST->values.size()) {
                s[k] = m_cornerST->values[2 * fv];
                t[k] = m_cornerST->values[2 * fv + 1];
            }
        }
    }
    hit.s = s[0] * b0 + s[1] * u + s[2] * w;
    hit.tt = t[0] * b0 + t[1] * u + t[2] * w;
    hit.b1 = u;
    hit.b2 = w;
    hit.element = triangle;
}

bool TriangleMesh::intersectTriangle(int32_t triangle, const Ray& r, double tmin, double tmax,
                                     Hit& hit) const {
    double t = 0, u = 0, w = 0;
    if (triangle < 0 || size_t(triangle) >= triangleCount() ||
        !crossing(triangle, r, tmin, tmax, t, u, w))
        return false;
    fill(triangle, r, t, u, w, hit);
    return true;
}

bool TriangleMesh::intersect(const Ray& r, double tmin, double tmax, Hit& hit) const {
    int32_t best = -1;
    double bu = 0, bw = 0;
    auto test = [&](int32_t first, int32_t count) {
        for (int32_t k = first; k < first + count; ++k) {
            double t = 0, u = 0, w = 0;
            if (crossing(k, r, tmin, tmax, t, u, w)) {
                tmax = t;
                best = k;
                bu = u;
                bw = w;
            }
        }
    };
    if (m_bvh.empty())
        test(0, static_cast<int32_t>(triangleCount()));
    else
        m_bvh.traverse(r.o, r.d, tmax, [&](int32_t first, int32_t count, double) {
            test(first, count);
            return tmax;
        });
    if (best < 0)
        return false;
    fill(best, r, tmax, bu, bw, hit);
    return true;
}

} // namespace lumenfold::rib
