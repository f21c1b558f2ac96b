#pragma once

#include "Math.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumenfold::rib {

// A box in single precision, widened outward so that it always holds the double-precision box
// it was made from.
struct BoxF {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    static BoxF around(const Vec3& lo, const Vec3& hi);
    void add(const BoxF& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
    float area() const {
        float x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
        return x < 0 ? 0 : x * y + y * z + z * x;
    }
};

// A ray made ready for box tests: the origin and the inverse of the direction in single
// precision, and which way it runs along each axis.
struct BoxRay {
    float o[3], inv[3];
    int negative[3];
    int nearSide[3], farSide[3]; // where in a box the slab the ray enters and leaves by lies
    explicit BoxRay(const Vec3& origin, const Vec3& d) {
        for (int a = 0; a < 3; ++a) {
            o[a] = static_cast<float>(origin[a]);
            double da = d[a];
            // A direction along an axis still gives ordered slabs: a huge but finite inverse.
            if (std::fabs(da) < 1e-30)
                da = da < 0 ? -1e-30 : 1e-30;
            inv[a] = static_cast<float>(1 / da);
            negative[a] = inv[a] < 0;
            nearSide[a] = a + 3 * negative[a];
            farSide[a] = a + 3 - 3 * negative[a];
        }
    }
    // Whether the ray meets the box (lo x y z, hi x y z) before tmax (a little beyond, for
    // rounding).
    bool hits(const float box[6], float tmax) const {
        float t0 = 0, t1 = tmax;
        for (int a = 0; a < 3; ++a) {
            float ta = (box[nearSide[a]] - o[a]) * inv[a];
            float tb = (box[farSide[a]] - o[a]) * inv[a];
            t0 = ta > t0 ? ta : t0;
            t1 = tb < t1 ? tb : t1;
        }
        return t0 <= t1 * 1.00001f;
    }
};

// A bounding volume hierarchy over items given by their boxes, built by the surface area
// heuristic on binned centroids, in parallel for large sets. Nodes take 32 bytes; items are
// listed in leaf order so that callers can store them in that order.
class Bvh {
public:
    struct Node {
        float box[6];   // lo x y z, hi x y z
        int32_t offset; // interior: the first of its two children; leaf: its first item
        int32_t count;  // leaf: items (> 0); interior: -(1 + the axis it was split on)
    };

    // threads: how many may build at once (at least 1).
    void build(const std::vector<BoxF>& boxes, int threads);
    bool empty() const { return m_nodes.empty(); }
    // The items in leaf order: leaves hold ranges of it.
    const std::vector<int32_t>& order() const { return m_order; }
    // Drops the order once the caller has stored its items in that order.
    void dropOrder() { std::vector<int32_t>().swap(m_order); }
    // Where the leaves' ranges point: into order() or, after dropOrder, straight at the items.
    int32_t item(int32_t k) const { return m_order.empty() ? k : m_order[static_cast<size_t>(k)]; }
    size_t bytes() const { return m_nodes.capacity() * sizeof(Node) + m_order.capacity() * 4; }
    const std::vector<Node>& nodes() const { return m_nodes; }

    // Calls leaf(first, count, tmax) for each leaf the ray o + t d reaches, near ones first;
    // leaf returns the new tmax (smaller when it found a hit), or a negative number to stop.
    template <class Leaf>
    void traverse(const Vec3& o, const Vec3& d, double tmax, Leaf&& leaf) const {
        if (m_nodes.empty())
            return;
        BoxRay br(o, d);
        float tf = static_cast<float>(tmax);
        int32_t stack[kMaxDepth + 1];
        int top = 0;
        int32_t index = 0;
        for (;;) {
            const Node& n = m_nodes[static_cast<size_t>(index)];
            if (br.hits(n.box, tf)) {
                if (n.count > 0) {
                    tmax = leaf(n.offset, n.count, tmax);
                    if (tmax < 0)
                        return;
                    tf = static_cast<float>(tmax);
                } else {
                    int axis = -n.count - 1;
                    stack[top++] = n.offset + 1 - br.negative[axis];
                    index = n.offset + br.negative[axis];
                    continue;
                }
            }
            if (top == 0)
                return;
            index = stack[--top];
        }
    }

    // The deepest a hierarchy gets: past depth 40 splits are made at the median, which halves
    // the items every level (2^31 items at most).
    static constexpr int kMaxDepth = 72;

private:
    struct Builder;
    std::vector<Node> m_nodes;
    std::vector<int32_t> m_order;
};

} // namespace lumenfold::rib
