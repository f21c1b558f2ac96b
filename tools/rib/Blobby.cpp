#include "Blobby.h"
#include "RibReader.h"

#include <algorithm>
#include <cmath>

namespace lumenfold::rib {

namespace {

// The soft-object falloff of the squared distance in unit space: 1 at the centre, 0 from
// the unit sphere on, 0.5 at half the radius (the surface of a blob alone).
double falloff(double r2) {
    if (r2 >= 1)
        return 0;
    return 1 + r2 * (-22.0 / 9 + r2 * (17.0 / 9 - r2 * 4.0 / 9));
}

} // namespace

bool Blobby::parse(int leaves, const std::vector<double>& code, const std::vector<double>& floats,
                   std::string& error) {
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    auto codeAt = [&](size_t i, int& out) { return i < code.size() && wholeInt(code[i], out); };
    auto matrixAt = [&](int index, Mat4& m) {
        if (index < 0 || size_t(index) + 16 > floats.size())
            return false;
        std::copy(floats.begin() + index, floats.begin() + index + 16, m.m.begin());
        return true;
    };
    size_t i = 0;
    bool anyOp = false;
    while (i < code.size()) {
        int opcode = 0;
        if (!codeAt(i, opcode))
            return fail("unknown Blobby code " + numberText(code[i]));
        ++i;
        Step s;
        if (opcode == 1000) {
            int f = 0;
            if (!codeAt(i++, f) || f < 0 || size_t(f) >= floats.size())
                return fail("a constant names no float");
            s.op = Constant;
            s.value = floats[size_t(f)];
        } else if (opcode == 1001 || opcode == 1002) {
            int f = 0;
            if (!codeAt(i++, f))
                return fail("a primitive names no floats");
            Leaf l;
            Mat4 m;
            if (opcode == 1002) {
                l.segment = true;
                if (f < 0 || size_t(f) + 23 > floats.size())
                    return fail("a segment needs 23 floats");
                l.a = {floats[size_t(f)], floats[size_t(f) + 1], floats[size_t(f) + 2]};
                l.b = {floats[size_t(f) + 3], floats[size_t(f) + 4], floats[size_t(f) + 5]};
                l.radius = std::fabs(floats[size_t(f) + 6]);
                matrixAt(f + 7, m);
            } else if (!matrixAt(f, m)) {
                return fail("an ellipsoid needs 16 floats");
            }
            if (!m.inverse(l.toUnit))
                return fail("a blob's matrix is singular");
            // The support: the unit sphere (or the segment's capsule) through the matrix.
            auto add = [&](Vec3 c, double r) {
                for (int k = 0; k < 8; ++k) {
                    Vec3 p = m.point(
                        {c.x + (k & 1 ? r : -r), c.y + (k & 2 ? r : -r), c.z + (k & 4 ? r : -r)});
                    l.lo = {std::min(l.lo.x, p.x), std::min(l.lo.y, p.y), std::min(l.lo.z, p.z)};
                    l.hi = {std::max(l.hi.x, p.x), std::max(l.hi.y, p.y), std::max(l.hi.z, p.z)};
                }
            };
            if (l.segment) {
                add(l.a, l.radius);
                add(l.b, l.radius);
            } else {
                add({0, 0, 0}, 1);
            }
            m_lo = {std::min(m_lo.x, l.lo.x), std::min(m_lo.y, l.lo.y), std::min(m_lo.z, l.lo.z)};
            m_hi = {std::max(m_hi.x, l.hi.x), std::max(m_hi.y, l.hi.y), std::max(m_hi.z, l.hi.z)};
            s.op = LeafValue;
            s.leaf = static_cast<int>(m_leaves.size());
            m_leaves.push_back(l);
        } else if (opcode == 1003 || opcode == 1004) {
            return fail("repelling planes and depth maps are not supported");
        } else if (opcode >= 0 && opcode <= 3) {
            int count = 0;
            if (!codeAt(i++, count) || count < 1)
                return fail("an operation needs its operand count");
            s.op = static_cast<Op>(opcode);
            for (int k = 0; k < count; ++k) {
                int operand = 0;
                if (!codeAt(i++, operand))
                    return fail("an operation lacks its operands");
                s.operands.push_back(operand);
            }
            anyOp = true;
        } else if (opcode == 4 || opcode == 5) {
            int a = 0, b = 0;
            if (!codeAt(i++, a) || !codeAt(i++, b))
                return fail("subtract and divide need two operands");
            s.op = opcode == 4 ? Subtract : Divide;
            s.operands = {a, b};
            anyOp = true;
        } else if (opcode == 6 || opcode == 7) {
            int a = 0;
            if (!codeAt(i++, a))
                return fail("negate needs an operand");
            s.op = opcode == 6 ? Negate : Identity;
            s.operands = {a};
            anyOp = true;
        } else {
            return fail("unknown Blobby code " + std::to_string(opcode));
        }
        for (int o : s.operands)
            if (o < 0 || size_t(o) >= m_steps.size())
                return fail("an operation names a result that does not come before it");
        m_steps.push_back(std::move(s));
    }
    // Files count constants with the primitives or not; either is taken.
    int constants = 0;
    for (const Step& s : m_steps)
        constants += s.op == Constant;
    int primitives = static_cast<int>(m_leaves.size());
    if (leaves != primitives && leaves != primitives + constants)
        return fail("the code holds " + std::to_string(primitives) + " primitives, not " +
                    std::to_string(leaves));
    if (m_steps.empty())
        return fail("the code is empty");
    if (!anyOp && m_steps.size() > 1) {
        // Without operations the primitives add up.
        Step sum;
        sum.op = Add;
        for (size_t k = 0; k < m_steps.size(); ++k)
            sum.operands.push_back(static_cast<int>(k));
        m_steps.push_back(sum);
    }
    // The common form: every step a primitive and a last one adding them all up.
    const Step& last = m_steps.back();
    m_sumOnly = last.op == Add && last.operands.size() + 1 == m_steps.size();
    std::vector<char> used(m_steps.size(), 0);
    for (size_t k = 0; m_sumOnly && k + 1 < m_steps.size(); ++k)
        m_sumOnly = m_steps[k].op == LeafValue;
    for (int o : last.operands)
        if (m_sumOnly && used[size_t(o)]++)
            m_sumOnly = false;
    m_order.resize(m_leaves.size());
    for (size_t k = 0; k < m_order.size(); ++k)
        m_order[k] = static_cast<int>(k);
    m_nodes.clear();
    if (!m_leaves.empty())
        build(0, static_cast<int>(m_leaves.size()));
    return true;
}

int Blobby::build(int first, int count) {
    int index = static_cast<int>(m_nodes.size());
    m_nodes.push_back({});
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (int k = first; k < first + count; ++k) {
        const Leaf& l = m_leaves[size_t(m_order[size_t(k)])];
        lo = {std::min(lo.x, l.lo.x), std::min(lo.y, l.lo.y), std::min(lo.z, l.lo.z)};
        hi = {std::max(hi.x, l.hi.x), std::max(hi.y, l.hi.y), std::max(hi.z, l.hi.z)};
    }
    m_nodes[size_t(index)].lo = lo;
    m_nodes[size_t(index)].hi = hi;
    if (count <= 4) {
        m_nodes[size_t(index)].first = first;
        m_nodes[size_t(index)].count = count;
        return index;
    }
    // Split at the median of the supports' centres along the longest side.
    Vec3 size = hi - lo;
    int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
    auto centre = [&](int leaf) {
        const Leaf& l = m_leaves[size_t(leaf)];
        return l.lo[axis] + l.hi[axis];
    };
    auto begin = m_order.begin() + first, mid = begin + count / 2, end = begin + count;
    std::nth_element(begin, mid, end, [&](int a, int b) { return centre(a) < centre(b); });
    int left = build(first, count / 2);
    int right = build(first + count / 2, count - count / 2);
    m_nodes[size_t(index)].left = left;
    m_nodes[size_t(index)].right = right;
    return index;
}

void Blobby::crossings(const Vec3& o, const Vec3& d, double t0, double t1,
                       std::vector<Crossing>& out) const {
    out.clear();
    if (m_nodes.empty())
        return;
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = m_nodes[size_t(stack[--top])];
        double a = t0, b = t1;
        if (!ClipRayToBox(n.lo, n.hi, o, d, a, b))
            continue;
        if (n.left < 0) {
            for (int k = n.first; k < n.first + n.count; ++k) {
                int leaf = m_order[size_t(k)];
                const Leaf& l = m_leaves[size_t(leaf)];
                double la = t0, lb = t1;
                if (ClipRayToBox(l.lo, l.hi, o, d, la, lb))
                    out.push_back({leaf, la, lb});
            }
        } else if (top + 2 <= 128) {
            stack[top++] = n.left;
            stack[top++] = n.right;
        }
    }
}

void Blobby::around(const Vec3& p, double reach, std::vector<int>& out) const {
    out.clear();
    if (m_nodes.empty())
        return;
    auto holds = [&](const Vec3& lo, const Vec3& hi) {
        for (int a = 0; a < 3; ++a)
            if (p[a] < lo[a] - reach || p[a] > hi[a] + reach)
                return false;
        return true;
    };
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = m_nodes[size_t(stack[--top])];
        if (!holds(n.lo, n.hi))
            continue;
        if (n.left < 0) {
            for (int k = n.first; k < n.first + n.count; ++k) {
                int leaf = m_order[size_t(k)];
                if (holds(m_leaves[size_t(leaf)].lo, m_leaves[size_t(leaf)].hi))
                    out.push_back(leaf);
            }
        } else if (top + 2 <= 128) {
            stack[top++] = n.left;
            stack[top++] = n.right;
        }
    }
}

double Blobby::leafField(const Leaf& l, const Vec3& p) const {
    Vec3 q = l.toUnit.point(p);
    if (!l.segment)
        return falloff(dot(q, q));
    Vec3 ab = l.b - l.a;
    double len2 = dot(ab, ab);
    double t = len2 > 0 ? std::clamp(dot(q - l.a, ab) / len2, 0.0, 1.0) : 0;
    Vec3 off = q - (l.a + ab * t);
    double r2 = l.radius > 0 ? dot(off, off) / (l.radius * l.radius) : 1;
    return falloff(r2);
}

double Blobby::field(const Vec3& p) const {
    thread_local std::vector<int> near;
    around(p, 0, near);
    return fieldOf(p, near.data(), near.size());
}

double Blobby::fieldOf(const Vec3& p, const int* leaves, size_t count) const {
    if (m_sumOnly) {
        double sum = 0;
        for (size_t k = 0; k < count; ++k)
            sum += leafField(m_leaves[size_t(leaves[k])], p);
        return sum;
    }
    // The primitives' values, 0 for those not given (their support does not reach p).
    thread_local std::vector<double> values;
    values.assign(m_leaves.size(), 0.0);
    for (size_t k = 0; k < count; ++k)
        values[size_t(leaves[k])] = leafField(m_leaves[size_t(leaves[k])], p);
    double results[256];
    std::vector<double> more;
    double* r = results;
    if (m_steps.size() > 256) {
        more.resize(m_steps.size());
        r = more.data();
    }
    for (size_t k = 0; k < m_steps.size(); ++k) {
        const Step& s = m_steps[k];
        auto at = [&](size_t i) { return r[s.operands[i]]; };
        double v = 0;
        switch (s.op) {
        case Constant:
            v = s.value;
            break;
        case LeafValue:
            v = values[size_t(s.leaf)];
            break;
        case Add:
            for (size_t i = 0; i < s.operands.size(); ++i)
                v += at(i);
            break;
        case Multiply:
            v = 1;
            for (size_t i = 0; i < s.operands.size(); ++i)
                v *= at(i);
            break;
        case Max:
            v = at(0);
            for (size_t i = 1; i < s.operands.size(); ++i)
                v = std::max(v, at(i));
            break;
        case Min:
            v = at(0);
            for (size_t i = 1; i < s.operands.size(); ++i)
                v = std::min(v, at(i));
            break;
        case Subtract:
            v = at(0) - at(1);
            break;
        case Divide:
            v = at(1) != 0 ? at(0) / at(1) : 0;
            break;
        case Negate:
            v = -at(0);
            break;
        case Identity:
            v = at(0);
            break;
        }
        r[k] = v;
    }
    return r[m_steps.size() - 1];
}

void Blobby::blend(const Vec3& p, const std::vector<double>& values, int components,
                   double* out) const {
    thread_local std::vector<int> near;
    around(p, 0, near);
    std::fill(out, out + components, 0.0);
    double total = 0;
    size_t n = static_cast<size_t>(components);
    for (int leaf : near) {
        double w = leafField(m_leaves[size_t(leaf)], p);
        if (w <= 0 || (size_t(leaf) + 1) * n > values.size())
            continue;
        total += w;
        for (size_t c = 0; c < n; ++c)
            out[c] += w * values[size_t(leaf) * n + c];
    }
    if (total > 0)
        for (size_t c = 0; c < n; ++c)
            out[c] /= total;
}

Vec3 Blobby::gradient(const Vec3& p) const {
    double h = 1e-5 * (1 + length(m_hi - m_lo));
    thread_local std::vector<int> near;
    around(p, 2 * h, near);
    auto f = [&](const Vec3& q) { return fieldOf(q, near.data(), near.size()); };
    return Vec3{f(p + Vec3{h, 0, 0}) - f(p - Vec3{h, 0, 0}),
                f(p + Vec3{0, h, 0}) - f(p - Vec3{0, h, 0}),
                f(p + Vec3{0, 0, h}) - f(p - Vec3{0, 0, h})} *
           (0.5 / h);
}

bool Blobby::intersect(const Vec3& o, const Vec3& d, double tmin, double tmax, double& t) const {
    double t0 = tmin, t1 = tmax;
    if (!ClipRayToBox(m_lo, m_hi, o, d, t0, t1) || !(t0 < t1))
        return false;
    // Outside every primitive's support the field is constant, so crossings lie in the spans
    // where the ray passes supports: those spans are marched in steps finer than the smallest
    // support met, and the crossing found is bisected.
    thread_local std::vector<Crossing> cross;
    thread_local std::vector<int> active;
    crossings(o, d, t0, t1, cross);
    if (cross.empty())
        return false;
    std::sort(cross.begin(), cross.end(),
              [](const Crossing& a, const Crossing& b) { return a.tin < b.tin; });
    auto fieldAt = [&](double tk, size_t from, size_t to) {
        active.clear();
        for (size_t k = from; k < to; ++k)
            if (cross[k].tin <= tk && tk <= cross[k].tout)
                active.push_back(cross[k].leaf);
        return fieldOf(o + d * tk, active.data(), active.size()) - kThreshold;
    };
    for (size_t first = 0; first < cross.size();) {
        // One span: supports overlapping along the ray.
        size_t last = first + 1;
        double a = cross[first].tin, b = cross[first].tout, shortest = b - a;
        while (last < cross.size() && cross[last].tin <= b) {
            b = std::max(b, cross[last].tout);
            shortest = std::min(shortest, cross[last].tout - cross[last].tin);
            ++last;
        }
        int steps = static_cast<int>(
            std::clamp(std::ceil((b - a) / std::max(shortest / 16, 1e-300)), 8.0, 4096.0));
        double dt = (b - a) / steps;
        double prev = fieldAt(a, first, last);
        for (int k = 1; k <= steps; ++k) {
            double tk = a + dt * k;
            double f = fieldAt(tk, first, last);
            if ((prev < 0) != (f < 0)) {
                double lo = tk - dt, hi = tk, flo = prev;
                for (int it = 0; it < 40; ++it) {
                    double m = 0.5 * (lo + hi);
                    double fm = fieldAt(m, first, last);
                    if ((fm < 0) == (flo < 0)) {
                        lo = m;
                        flo = fm;
                    } else {
                        hi = m;
                    }
                }
                t = 0.5 * (lo + hi);
                if (t > tmin && t < tmax)
                    return true;
            }
            prev = f;
        }
        first = last;
    }
    return false;
}

} // namespace lumenfold::rib
