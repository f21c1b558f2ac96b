#include "Bvh.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace lumenfold::rib {

BoxF BoxF::around(const Vec3& lo, const Vec3& hi) {
    BoxF b;
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        return b; // empty or not a number: no ray reaches it
    double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    double size = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x),
                            std::fabs(hi.y), std::fabs(hi.z)});
    // Beyond the rounding of the single-precision ray test, so that no grazing hit is lost.
    double pad = 1e-5 * (size + extent) + 1e-30;
    constexpr float kBig = std::numeric_limits<float>::max();
    for (int a = 0; a < 3; ++a) {
        b.lo[a] = static_cast<float>(std::clamp(lo[a] - pad, -1e38, 1e38));
        b.hi[a] = static_cast<float>(std::clamp(hi[a] + pad, -1e38, 1e38));
        if (b.lo[a] > lo[a] - pad)
            b.lo[a] = std::nextafter(b.lo[a], -kBig);
        if (b.hi[a] < hi[a] + pad)
            b.hi[a] = std::nextafter(b.hi[a], kBig);
    }
    return b;
}

namespace {

constexpr int kBins = 16;
constexpr int kMaxLeaf = 8;
constexpr int kMedianDepth = 40;            // past this, splits halve the items
constexpr int32_t kParallelItems = 1 << 15; // subtrees at least this large may get a thread
constexpr int32_t kChunkItems = 1 << 16;    // items a thread bins at the least

} // namespace

// Runs work(first, end, chunk) over [0, count) in up to chunks pieces at once.
template <class Work> void inChunks(int32_t first, int32_t count, int chunks, Work&& work) {
    if (chunks <= 1) {
        work(first, first + count, 0);
        return;
    }
    std::vector<std::thread> pool;
    int32_t step = (count + chunks - 1) / chunks;
    for (int c = 1; c < chunks; ++c) {
        int32_t from = first + c * step, to = std::min(first + count, from + step);
        if (from >= to)
            break;
        try {
            pool.emplace_back([&work, from, to, c] { work(from, to, c); });
        } catch (const std::system_error&) {
            work(from, to, c); // no more threads: this one does it
        }
    }
    work(first, std::min(first + count, first + step), 0);
    for (auto& t : pool)
        t.join();
}

struct Bvh::Builder {
    // The items with their boxes, reordered in place as the ranges are split: the splits read
    // them in sequence rather than all over the input.
    // lo and hi are followed by one more value each so that four floats load at once.
    struct Ref {
        float lo[3];
        int32_t item;
        float hi[3];
        float unused;
        BoxF box() const {
            BoxF b;
            std::copy(lo, lo + 3, b.lo);
            std::copy(hi, hi + 3, b.hi);
            return b;
        }
    };
    static_assert(sizeof(Ref) == 32);
    std::vector<Ref>& refs;
    std::vector<Node>& nodes;
    std::atomic<int32_t> next{1};
    std::atomic<int> spare{0};
    int threads = 1;

    // The pieces a range of items is split into for binning at once: large ranges near the
    // root, before the subtrees give every thread work of its own.
    int chunksFor(int32_t count) const {
        return std::clamp(static_cast<int>(count / kChunkItems), 1, threads);
    }

    bool takeThread() {
        int n = spare.load();
        while (n > 0)
            if (spare.compare_exchange_weak(n, n - 1))
                return true;
        return false;
    }

    static float centre(const Ref& r, int axis) { return 0.5f * (r.lo[axis] + r.hi[axis]); }

    void medianSplit(int32_t first, int32_t count, int axis) {
        auto begin = refs.begin() + first, mid = begin + count / 2, end = begin + count;
        std::nth_element(begin, mid, end, [&](const Ref& a, const Ref& b) {
            float ka = centre(a, axis), kb = centre(b, axis);
            return (ka == ka ? ka : 0.0f) < (kb == kb ? kb : 0.0f);
        });
    }

    void build(int32_t index, int32_t first, int32_t count, int depth) {
        const int chunks = chunksFor(count);
        // One chunk (all but the largest ranges) needs no allocation.
        BoxF oneBox, oneCentre;
        std::vector<BoxF> manyBoxes(chunks > 1 ? static_cast<size_t>(chunks) : 0),
            manyCentres(manyBoxes.size());
        BoxF* boxOf = chunks > 1 ? manyBoxes.data() : &oneBox;
        BoxF* centreOf = chunks > 1 ? manyCentres.data() : &oneCentre;
        inChunks(first, count, chunks, [&](int32_t from, int32_t to, int chunk) {
            BoxF b, cb;
#if defined(__SSE2__)
            // As below, four lanes at once (the fourth unused); min and max keep the second
            // operand when the first is not a number, as the test below does.
            __m128 lo = _mm_set1_ps(1e30f), hi = _mm_set1_ps(-1e30f), clo = lo, chi = hi;
            const __m128 half = _mm_set1_ps(0.5f);
            for (int32_t k = from; k < to; ++k) {
                const Ref& item = refs[static_cast<size_t>(k)];
                __m128 ilo = _mm_loadu_ps(item.lo), ihi = _mm_loadu_ps(item.hi);
                lo = _mm_min_ps(ilo, lo);
                hi = _mm_max_ps(ihi, hi);
                __m128 c = _mm_mul_ps(_mm_add_ps(ilo, ihi), half);
                clo = _mm_min_ps(c, clo);
                chi = _mm_max_ps(c, chi);
            }
            alignas(16) float out[4][4];
            _mm_store_ps(out[0], lo);
            _mm_store_ps(out[1], hi);
            _mm_store_ps(out[2], clo);
            _mm_store_ps(out[3], chi);
            for (int a = 0; a < 3; ++a) {
                b.lo[a] = out[0][a];
                b.hi[a] = out[1][a];
                cb.lo[a] = out[2][a];
                cb.hi[a] = out[3][a];
            }
#else
            for (int32_t k = from; k < to; ++k) {
                const Ref& item = refs[static_cast<size_t>(k)];
                b.add(item.box());
                for (int a = 0; a < 3; ++a) {
                    float c = centre(item, a);
                    if (c == c) {
                        cb.lo[a] = std::min(cb.lo[a], c);
                        cb.hi[a] = std::max(cb.hi[a], c);
                    }
                }
            }
#endif
            boxOf[static_cast<size_t>(chunk)] = b;
            centreOf[static_cast<size_t>(chunk)] = cb;
        });
        BoxF box, centreBox;
        for (size_t c = 0; c < static_cast<size_t>(chunks); ++c) {
            box.add(boxOf[c]);
            centreBox.add(centreOf[c]);
        }
        Node& node = nodes[static_cast<size_t>(index)];
        std::copy(box.lo, box.lo + 3, node.box);
        std::copy(box.hi, box.hi + 3, node.box + 3);
        if (count <= 2) {
            node.offset = first;
            node.count = count;
            return;
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (centreBox.hi[a] - centreBox.lo[a] > centreBox.hi[axis] - centreBox.lo[axis])
                axis = a;
        int32_t leftCount = 0;
        if (depth >= kMedianDepth || !(centreBox.hi[axis] > centreBox.lo[axis])) {
            if (count <= kMaxLeaf) {
                node.offset = first;
                node.count = count;
                return;
            }
            if (centreBox.hi[axis] > centreBox.lo[axis])
                medianSplit(first, count, axis);
            leftCount = count / 2;
        } else {
            leftCount = binnedSplit(first, count, box, centreBox, axis);
            if (leftCount == 0) {
                node.offset = first;
                node.count = count;
                return;
            }
        }
        int32_t children = next.fetch_add(2);
        node.offset = children;
        node.count = -(1 + axis);
        int32_t rightCount = count - leftCount;
        if (count >= kParallelItems && takeThread()) {
            std::thread left;
            try {
                left = std::thread([&, children, first, leftCount, depth] {
                    build(children, first, leftCount, depth + 1);
                });
            } catch (const std::system_error&) {
                build(children, first, leftCount, depth + 1);
            }
            build(children + 1, first + leftCount, rightCount, depth + 1);
            if (left.joinable())
                left.join();
            spare.fetch_add(1);
            return;
        }
        build(children, first, leftCount, depth + 1);
        build(children + 1, first + leftCount, rightCount, depth + 1);
    }

    // The surface area heuristic over bins of the centroids along each axis; partitions the
    // range and returns the size of the left part and sets axis, or 0 when a leaf is cheaper.
    int32_t binnedSplit(int32_t first, int32_t count, const BoxF& box, const BoxF& centreBox,
                        int& axis) {
        // A box with room for four floats a side, and the items in it.
        struct alignas(16) Bin {
            float lo[4] = {1e30f, 1e30f, 1e30f, 1e30f}, hi[4] = {-1e30f, -1e30f, -1e30f, -1e30f};
            int32_t count = 0;
            BoxF box() const {
                BoxF b;
                std::copy(lo, lo + 3, b.lo);
                std::copy(hi, hi + 3, b.hi);
                return b;
            }
            void add(const float* olo, const float* ohi) {
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], olo[a]);
                    hi[a] = std::max(hi[a], ohi[a]);
                }
            }
        };
        float scale[3];
        for (int a = 0; a < 3; ++a) {
            float extent = centreBox.hi[a] - centreBox.lo[a];
            scale[a] = extent > 0 ? kBins / extent : 0;
        }
        auto binOf = [&](const Ref& item, int a) {
            float f = (centre(item, a) - centreBox.lo[a]) * scale[a];
            return f > 0 ? std::min(static_cast<int>(f), kBins - 1) : 0;
        };
        struct Bins {
            Bin of[3][kBins];
        };
        const int chunks = chunksFor(count);
        Bins oneBins;
        std::vector<Bins> manyBins(chunks > 1 ? static_cast<size_t>(chunks) : 0);
        Bins* partial = chunks > 1 ? manyBins.data() : &oneBins;
        inChunks(first, count, chunks, [&](int32_t from, int32_t to, int chunk) {
            Bins& own = partial[static_cast<size_t>(chunk)];
#if defined(__SSE2__)
            // binOf and Bin::add in four lanes (the fourth unused), to the same bits.
            const __m128 half = _mm_set1_ps(0.5f),
                         lo = _mm_setr_ps(centreBox.lo[0], centreBox.lo[1], centreBox.lo[2], 0),
                         sc = _mm_setr_ps(scale[0], scale[1], scale[2], 0);
            for (int32_t k = from; k < to; ++k) {
                const Ref& item = refs[static_cast<size_t>(k)];
                __m128 ilo = _mm_loadu_ps(item.lo), ihi = _mm_loadu_ps(item.hi);
                alignas(16) float f[4];
                _mm_store_ps(
                    f, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(ilo, ihi), half), lo), sc));
                for (int a = 0; a < 3; ++a) {
                    Bin& b = own.of[a][f[a] > 0 ? std::min(static_cast<int>(f[a]), kBins - 1) : 0];
                    _mm_store_ps(b.lo, _mm_min_ps(ilo, _mm_load_ps(b.lo)));
                    _mm_store_ps(b.hi, _mm_max_ps(ihi, _mm_load_ps(b.hi)));
                    ++b.count;
                }
            }
#else
            for (int32_t k = from; k < to; ++k) {
                const Ref& item = refs[static_cast<size_t>(k)];
                for (int a = 0; a < 3; ++a) {
                    Bin& b = own.of[a][binOf(item, a)];
                    b.add(item.lo, item.hi);
                    ++b.count;
                }
            }
#endif
        });
        auto& bins = partial[0].of;
        for (size_t c = 1; c < static_cast<size_t>(chunks); ++c)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < kBins; ++b) {
                    bins[a][b].add(partial[c].of[a][b].lo, partial[c].of[a][b].hi);
                    bins[a][b].count += partial[c].of[a][b].count;
                }
        float best = std::numeric_limits<float>::max();
        int bestAxis = -1, bestBin = 0;
        for (int a = 0; a < 3; ++a) {
            if (scale[a] == 0)
                continue;
            float rightArea[kBins];
            int32_t rightCount[kBins];
            // Empty bins leave the sums as they are: most are empty in small ranges.
            BoxF acc;
            float accArea = 0;
            int32_t n = 0;
            for (int b = kBins - 1; b > 0; --b) {
                if (bins[a][b].count > 0) {
                    acc.add(bins[a][b].box());
                    accArea = acc.area();
                    n += bins[a][b].count;
                }
                rightArea[b] = accArea;
                rightCount[b] = n;
            }
            acc = BoxF();
            accArea = 0;
            n = 0;
            for (int b = 0; b + 1 < kBins; ++b) {
                if (bins[a][b].count > 0) {
                    acc.add(bins[a][b].box());
                    accArea = acc.area();
                    n += bins[a][b].count;
                }
                if (n == 0 || rightCount[b + 1] == 0)
                    continue;
                float cost = accArea * static_cast<float>(n) +
                             rightArea[b + 1] * static_cast<float>(rightCount[b + 1]);
                if (cost < best) {
                    best = cost;
                    bestAxis = a;
                    bestBin = b;
                }
            }
        }
        float area = box.area();
        float leafCost = static_cast<float>(count);
        float splitCost = area > 0 ? 1 + best / area : leafCost;
        if (bestAxis < 0 || (count <= kMaxLeaf && leafCost <= splitCost)) {
            if (count <= kMaxLeaf)
                return 0;
            // No split by the bins (the centroids fall into one): halve the range.
            medianSplit(first, count, axis);
            return count / 2;
        }
        axis = bestAxis;
        auto mid = std::partition(refs.begin() + first, refs.begin() + first + count,
                                  [&](const Ref& item) { return binOf(item, axis) <= bestBin; });
        int32_t left = static_cast<int32_t>(mid - (refs.begin() + first));
        if (left == 0 || left == count) {
            medianSplit(first, count, axis);
            return count / 2;
        }
        return left;
    }
};

void Bvh::build(const std::vector<BoxF>& boxes, int threads) {
    build(boxes, nullptr, threads);
}

void Bvh::build(std::vector<BoxF>&& boxes, int threads) {
    build(boxes, &boxes, threads);
}

void Bvh::build(const std::vector<BoxF>& boxes, std::vector<BoxF>* release, int threads) {
    m_nodes.clear();
    m_wide.clear();
    m_order.clear();
    if (boxes.empty())
        return;
    std::vector<Builder::Ref> refs(boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k)
        refs[k] = {{boxes[k].lo[0], boxes[k].lo[1], boxes[k].lo[2]},
                   static_cast<int32_t>(k),
                   {boxes[k].hi[0], boxes[k].hi[1], boxes[k].hi[2]},
                   0};
    const size_t count = boxes.size();
    if (release)
        std::vector<BoxF>().swap(*release);
    // Every split makes two nodes and leaves hold at least one item.
    m_nodes.resize(2 * count);
    Builder b{refs, m_nodes};
    b.spare = std::max(threads, 1) - 1;
    b.threads = std::max(threads, 1);
    b.build(0, 0, static_cast<int32_t>(count), 0);
    m_nodes.resize(static_cast<size_t>(b.next.load()));
    m_order.resize(refs.size());
    for (size_t k = 0; k < refs.size(); ++k)
        m_order[k] = refs[k].item;
    std::vector<Builder::Ref>().swap(refs);
    collapse();
    std::vector<Node>().swap(m_nodes);
}

void Bvh::collapse() {
    m_wide.clear();
    const Node& root = m_nodes[0];
    if (root.count > 0) {
        // A single leaf: one wide node holding it.
        WideNode w{};
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 4; ++k) {
                w.lo[a][k] = k == 0 ? root.box[a] : 1e30f;
                w.hi[a][k] = k == 0 ? root.box[3 + a] : -1e30f;
            }
        w.child[0] = root.offset;
        w.count[0] = static_cast<int8_t>(root.count);
        // Slots 0, 1, 2, 3 in every octant (2 bits each, the first lowest): with an order of
        // all zeros the leaf in slot 0 would be met four times.
        w.order = 0xE4E4E4E4E4E4E4E4ull;
        m_wide.push_back(w);
        return;
    }
    // About one wide node for every three binary interior nodes.
    m_wide.reserve(m_nodes.size() / 6 + 1);
    collapseNode(0);
    m_wide.shrink_to_fit();
}

// Makes the wide node of binary interior node `binary` and, depth first, those below it;
// returns its index.
int32_t Bvh::collapseNode(int32_t binary) {
    // A small binary tree over the (up to four) children: entries 0-3 are the slots, 4-6 the
    // binary nodes opened on the way (4 is `binary` itself), each with its two parts and split
    // axis.
    struct Part {
        int32_t node;    // slots: the binary node in this slot
        int left, right; // opened nodes: the parts; slots: -1
        int axis;
    };
    Part parts[7];
    int slotCount = 2, opened = 0;
    const Node& top = m_nodes[static_cast<size_t>(binary)];
    parts[0] = {top.offset, -1, -1, 0};
    parts[1] = {top.offset + 1, -1, -1, 0};
    parts[4] = {binary, 0, 1, -top.count - 1};
    opened = 1;
    while (slotCount < 4) {
        // Open the interior child with the largest box: rays meet it most often.
        int best = -1;
        float bestArea = -1;
        for (int k = 0; k < slotCount; ++k) {
            const Node& c = m_nodes[static_cast<size_t>(parts[k].node)];
            BoxF b;
            std::copy(c.box, c.box + 3, b.lo);
            std::copy(c.box + 3, c.box + 6, b.hi);
            if (c.count < 0 && b.area() > bestArea) {
                bestArea = b.area();
                best = k;
            }
        }
        if (best < 0)
            break;
        const int part = best;
        const Node& c = m_nodes[static_cast<size_t>(parts[part].node)];
        // The opened node moves to an entry of its own; its slot and a new one take its
        // children.
        const int inner = 4 + opened++;
        parts[inner] = {parts[part].node, part, slotCount, -c.count - 1};
        for (int p = 4; p < inner; ++p) {
            if (parts[p].left == part)
                parts[p].left = inner;
            if (parts[p].right == part)
                parts[p].right = inner;
        }
        parts[part] = {c.offset, -1, -1, 0};
        parts[slotCount] = {c.offset + 1, -1, -1, 0};
        ++slotCount;
    }
    const int32_t index = static_cast<int32_t>(m_wide.size());
    m_wide.emplace_back();
    {
        WideNode& w = m_wide.back();
        for (int k = 0; k < 4; ++k) {
            for (int a = 0; a < 3; ++a) {
                w.lo[a][k] = 1e30f;
                w.hi[a][k] = -1e30f;
            }
            w.child[k] = 0;
            w.count[k] = 0;
        }
        // The visiting order per octant: near part first by the sign on its split axis.
        w.order = 0;
        for (int octant = 0; octant < 8; ++octant) {
            int stack[8], top = 0, n = 0;
            uint64_t order = 0;
            stack[top++] = 4;
            while (top > 0) {
                int p = stack[--top];
                if (p < 4) {
                    order |= static_cast<uint64_t>(p) << (2 * n++);
                    continue;
                }
                bool negative = (octant >> parts[p].axis) & 1;
                stack[top++] = negative ? parts[p].left : parts[p].right;
                stack[top++] = negative ? parts[p].right : parts[p].left;
            }
            // Unused slots fill the rest of the order; they are never met.
            for (int k = slotCount; k < 4; ++k)
                order |= static_cast<uint64_t>(k) << (2 * n++);
            w.order |= order << (8 * octant);
        }
    }
    for (int k = 0; k < slotCount; ++k) {
        const Node c = m_nodes[static_cast<size_t>(parts[k].node)];
        int32_t child = c.offset;
        int8_t count = static_cast<int8_t>(c.count);
        if (c.count < 0) {
            child = collapseNode(parts[k].node);
            count = -1;
        }
        WideNode& w = m_wide[static_cast<size_t>(index)];
        for (int a = 0; a < 3; ++a) {
            w.lo[a][k] = c.box[a];
            w.hi[a][k] = c.box[3 + a];
        }
        w.child[k] = child;
        w.count[k] = count;
    }
    return index;
}

} // namespace lumenfold::rib
