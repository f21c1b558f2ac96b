// Solids: union, intersection and difference of closed surfaces, decided per hit by whether
// the point just before and just after it lies inside the combined solid.
#include "Renderer.h"

#include <cmath>

namespace lumenfold::rib {

bool Renderer::nearest(const Ray& r, double tmin, double tmax, Hit& hit) const {
    for (int passed = 0; passed < 64; ++passed) {
        if (!nearestSurface(r, tmin, tmax, hit))
            return false;
        if (m_scene.shapes[static_cast<size_t>(hit.primitive)].solid < 0 || onSolidBoundary(r, hit))
            return true;
        tmin = hit.t * (1 + 1e-9) + 1e-9;
    }
    return false;
}

bool Renderer::nearestOfSolid(const Ray& r, double tmin, double tmax, Hit& hit, int node) const {
    bool found = false;
    if (node < 0 || static_cast<size_t>(node) >= m_solidShapes.size())
        return false;
    for (int s : m_solidShapes[static_cast<size_t>(node)]) {
        Hit h;
        if (m_scene.shapes[static_cast<size_t>(s)].intersect(r, tmin, tmax, h)) {
            tmax = h.t;
            h.primitive = s;
            hit = h;
            found = true;
        }
    }
    return found;
}

bool Renderer::insideSolid(int node, const Vec3& p, const Vec3& d) const {
    const SolidNode& n = m_scene.solids[static_cast<size_t>(node)];
    switch (n.op) {
    case SolidNode::Primitive: {
        int crossings = 0;
        Ray ray{p, d};
        double tmin = 0;
        Hit h;
        while (crossings < 64 && nearestOfSolid(ray, tmin, 1e30, h, node)) {
            ++crossings;
            tmin = h.t * (1 + 1e-9) + 1e-9;
        }
        return crossings % 2 == 1;
    }
    case SolidNode::Union:
        for (int c : n.children)
            if (insideSolid(c, p, d))
                return true;
        return false;
    case SolidNode::Intersection:
        for (int c : n.children)
            if (!insideSolid(c, p, d))
                return false;
        return !n.children.empty();
    case SolidNode::Difference:
        if (n.children.empty() || !insideSolid(n.children[0], p, d))
            return false;
        for (size_t k = 1; k < n.children.size(); ++k)
            if (insideSolid(n.children[k], p, d))
                return false;
        return true;
    }
    return false;
}

bool Renderer::onSolidBoundary(const Ray& r, const Hit& hit) const {
    int root = m_scene.shapes[static_cast<size_t>(hit.primitive)].solid;
    while (m_scene.solids[static_cast<size_t>(root)].parent >= 0)
        root = m_scene.solids[static_cast<size_t>(root)].parent;
    Vec3 d = normalize(r.d);
    double eps = 1e-7 * (1 + length(hit.p));
    bool before = insideSolid(root, hit.p - d * eps, d);
    bool after = insideSolid(root, hit.p + d * eps, d);
    return before != after;
}

} // namespace lumenfold::rib
