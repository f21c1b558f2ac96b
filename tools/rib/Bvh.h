#pragma once

#include "Math.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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
// heuristic on binned centroids, in parallel for large sets, as a binary hierarchy (32-byte
// nodes) that is then collapsed into nodes of four children (128 bytes) for the walk. Items
// are listed in leaf order so that callers can store them in that order.
class Bvh {
public:
    // A node of the binary hierarchy while it is built.
    struct Node {
        float box[6];   // lo x y z, hi x y z
        int32_t offset; // interior: the first of its two children; leaf: its first item
        int32_t count;  // leaf: items (> 0); interior: -(1 + the axis it was split on)
    };

    // threads: how many may build at once (at least 1).
    void build(const std::vector<BoxF>& boxes, int threads);
    // The same, letting the boxes go before the nodes are made (less memory at the peak).
    void build(std::vector<BoxF>&& boxes, int threads);
    bool empty() const { return m_wide.empty(); }
    // The items in leaf order: leaves hold ranges of it.
    const std::vector<int32_t>& order() const { return m_order; }
    // Drops the order once the caller has stored its items in that order.
    void dropOrder() { std::vector<int32_t>().swap(m_order); }
    // Where the leaves' ranges point: into order() or, after dropOrder, straight at the items.
    int32_t item(int32_t k) const { return m_order.empty() ? k : m_order[static_cast<size_t>(k)]; }
    size_t bytes() const {
        return m_wide.capacity() * sizeof(WideNode) + m_nodes.capacity() * sizeof(Node) +
               m_order.capacity() * 4;
    }

    // Calls f(first, count, box) for each leaf, with the box it has in its parent.
    template <class F> void forEachLeaf(F&& f) const {
        for (const WideNode& n : m_wide)
            for (int k = 0; k < 4; ++k)
                if (n.count[k] > 0) {
                    BoxF box;
                    for (int a = 0; a < 3; ++a) {
                        box.lo[a] = n.lo[a][k];
                        box.hi[a] = n.hi[a][k];
                    }
                    f(n.child[k], static_cast<int32_t>(n.count[k]), box);
                }
    }

    // Calls leaf(first, count, tmax) for each leaf the ray o + t d reaches, near ones first;
    // leaf returns the new tmax (smaller when it found a hit), or a negative number to stop.
    // The leaves come in the order of a depth-first walk of the binary hierarchy that takes the
    // near child first by the ray's sign on its split axis, so ties between hits at the same
    // distance go the same way as on that hierarchy.
    template <class Leaf>
    void traverse(const Vec3& o, const Vec3& d, double tmax, Leaf&& leaf) const {
        if (m_wide.empty())
            return;
        BoxRay br(o, d);
        const int octant = br.negative[0] | br.negative[1] << 1 | br.negative[2] << 2;
        float tf = static_cast<float>(tmax);
        // The children met and not yet taken: node or first item, -1 or item count, and
        // where the ray enters them.
        int32_t stackOffset[kMaxStack], stackCount[kMaxStack];
        float stackNear[kMaxStack];
        int top = 0;
        int32_t index = 0;
        for (;;) {
            const WideNode& n = m_wide[static_cast<size_t>(index)];
            float tnear[4];
            unsigned hit = wideHits(n, br, tf, tnear);
            // The children met, far ones first onto the stack, so the nearest is taken next.
            unsigned order = n.order >> (8 * octant);
            for (int k = 3; k >= 0; --k) {
                unsigned slot = (order >> (2 * k)) & 3u;
                if (hit & (1u << slot)) {
                    stackOffset[top] = n.child[slot];
                    stackCount[top] = n.count[slot];
                    stackNear[top] = tnear[slot];
                    ++top;
                }
            }
            index = -1;
            while (top > 0) {
                --top;
                if (!(stackNear[top] <= tf * 1.00001f))
                    continue; // a nearer hit was found since it was met
                if (stackCount[top] < 0) {
                    index = stackOffset[top];
                    break;
                }
                tmax = leaf(stackOffset[top], stackCount[top], tmax);
                if (tmax < 0)
                    return;
                tf = static_cast<float>(tmax);
            }
            if (index < 0)
                return;
        }
    }

    // The deepest a hierarchy gets: past depth 40 splits are made at the median, which halves
    // the items every level (2^31 items at most).
    static constexpr int kMaxDepth = 72;

private:
    // Four children of the binary hierarchy's nodes side by side (a node and its children, or
    // grandchildren, collapsed), their boxes by axis so that one ray meets all four at once.
    struct alignas(64) WideNode {
        float lo[3][4], hi[3][4]; // [axis][child]
        int32_t child[4];         // inner: its node; leaf: its first item
        int8_t count[4];          // leaf: items (> 0); inner: -1; no child: 0
        // Per octant of the ray's direction (bit a: negative along axis a), the children in the
        // order the binary hierarchy visits them: 2 bits each, the first lowest.
        uint64_t order;
    };
    static_assert(sizeof(WideNode) == 128);
    // Every wide node pushes at most four entries and takes one; the wide hierarchy is no
    // deeper than the binary one.
    static constexpr int kMaxStack = 3 * kMaxDepth + 8;

    // Which children of n the ray meets before tf (bit k: child k), and where it enters each.
    // The slab test of BoxRay::hits on four boxes at once.
    static unsigned wideHits(const WideNode& n, const BoxRay& br, float tf, float tnear[4]) {
#if defined(__SSE2__)
        __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(tf);
        for (int a = 0; a < 3; ++a) {
            const float* nearSide = br.negative[a] ? n.hi[a] : n.lo[a];
            const float* farSide = br.negative[a] ? n.lo[a] : n.hi[a];
            __m128 o = _mm_set1_ps(br.o[a]), inv = _mm_set1_ps(br.inv[a]);
            __m128 ta = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(nearSide), o), inv);
            __m128 tb = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(farSide), o), inv);
            // max/min take the second operand when the first is not a number, as hits() does.
            t0 = _mm_max_ps(ta, t0);
            t1 = _mm_min_ps(tb, t1);
        }
        _mm_storeu_ps(tnear, t0);
        return static_cast<unsigned>(
            _mm_movemask_ps(_mm_cmple_ps(t0, _mm_mul_ps(t1, _mm_set1_ps(1.00001f)))));
#else
        unsigned mask = 0;
        for (int k = 0; k < 4; ++k) {
            float t0 = 0, t1 = tf;
            for (int a = 0; a < 3; ++a) {
                float nearSide = br.negative[a] ? n.hi[a][k] : n.lo[a][k];
                float farSide = br.negative[a] ? n.lo[a][k] : n.hi[a][k];
                float ta = (nearSide - br.o[a]) * br.inv[a];
                float tb = (farSide - br.o[a]) * br.inv[a];
                t0 = ta > t0 ? ta : t0;
                t1 = tb < t1 ? tb : t1;
            }
            tnear[k] = t0;
            mask |= (t0 <= t1 * 1.00001f ? 1u : 0u) << k;
        }
        return mask;
#endif
    }
    void collapse();
    void build(const std::vector<BoxF>& boxes, std::vector<BoxF>* release, int threads);
    int32_t collapseNode(int32_t binary);

    struct Builder;
    std::vector<WideNode> m_wide;
    std::vector<Node> m_nodes;
    std::vector<int32_t> m_order;
};

} // namespace lumenfold::rib
