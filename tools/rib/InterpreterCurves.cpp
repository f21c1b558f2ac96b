// Points, Curves and Blobby.
#include "Interpreter.h"

#include <algorithm>
#include <cmath>

namespace lumenfold::rib {

namespace {

bool finiteMatrix(const Mat4& m) {
    for (double x : m.m)
        if (!std::isfinite(x))
            return false;
    return true;
}

// The widths of a curve or point primitive: "constantwidth", or "width" per value, else 1.
std::vector<double> widthsOf(const ParamList& pl, size_t count) {
    if (const Param* w = pl.find("width"); w && w->numbers.size() == count)
        return w->numbers;
    double constant = pl.number("constantwidth", 1);
    return std::vector<double>(count, constant);
}

} // namespace

void Interpreter::points(const Request& r) {
    requireWorld(r);
    ParamList pl = params(r, 0);
    std::vector<Vec3> pts = pointsOfParams(pl, r);
    std::vector<double> widths = widthsOf(pl, pts.size());
    auto classified = classifyVariables(r, pl, 1, pts.size(), pts.size());
    // Each point is a small sphere of its width, so it looks round from every side.
    for (size_t k = 0; k < pts.size(); ++k) {
        Quadric s;
        s.kind = Quadric::Sphere;
        s.radius = std::fabs(widths[k]) / 2;
        s.zmin = -s.radius;
        s.zmax = s.radius;
        s.objectToCamera = Mat4::translate(pts[k].x, pts[k].y, pts[k].z) * m_ctm;
        if (s.radius <= 0 || !finiteMatrix(s.objectToCamera) ||
            !s.objectToCamera.inverse(s.cameraToObject))
            continue;
        s.flipNormal = m_attr.reverse == (m_ctm.det3() > 0);
        Shape shape;
        shape.geometry = std::make_shared<const Quadric>(s);
        if (!classified.empty()) {
            // Each point's sphere keeps its own values (or the one shared by all).
            auto vars = std::make_shared<PrimitiveVariables>();
            for (const auto& cv : classified) {
                size_t n = static_cast<size_t>(cv.components);
                size_t at = cv.cls == "varying" || cv.cls == "vertex" ? k * n : 0;
                const auto& from = cv.param->numbers;
                vars->items.push_back(
                    {cv.param->name, cv.param->type, cv.components,
                     PrimitiveVariables::Storage::Constant,
                     std::vector<double>(from.begin() + static_cast<std::ptrdiff_t>(at),
                                         from.begin() + static_cast<std::ptrdiff_t>(at + n))});
            }
            shape.variables = vars;
        }
        shape.material = material();
        addShape(shape);
    }
}

void Interpreter::curves(const Request& r) {
    requireWorld(r);
    // Curves "linear"|"cubic" [nvertices] "periodic"|"nonperiodic" params
    std::string type = stringArg(r, 0, "\"linear\" or \"cubic\"");
    if (type != "linear" && type != "cubic")
        throw RibValueError(r.line, "Curves type \"" + type + "\" is not \"linear\" or \"cubic\"");
    if (r.args.size() < 2 || !r.args[1].isNumeric())
        throw RibError(r.line, "Curves needs the vertex count of each curve");
    std::string wrap = stringArg(r, 2, "\"periodic\" or \"nonperiodic\"");
    if (wrap != "periodic" && wrap != "nonperiodic")
        throw RibValueError(r.line, "Curves: the wrap mode \"" + wrap +
                                        "\" is not \"periodic\" or \"nonperiodic\"");
    bool periodic = wrap == "periodic", cubic = type == "cubic";
    ParamList pl = params(r, 3);
    std::vector<Vec3> pts = pointsOfParams(pl, r);
    const Basis& basis = m_attr.vbasis;
    int step = cubic ? basis.step : 1;
    // Per curve: its segments, and where its varying values (the widths) start.
    size_t first = 0, varyingTotal = 0;
    struct CurveSpan {
        size_t first;
        int count, segments;
        size_t varyingFirst;
    };
    std::vector<CurveSpan> spans;
    for (double c : r.args[1].numbers) {
        int n = 0;
        int order = cubic ? 4 : 2;
        if (!wholeInt(c, n) || n < (periodic ? 1 : order))
            throw RibError(r.line, "Curves: a curve needs a whole number of at least " +
                                       std::to_string(order) + " vertices, not " + numberText(c));
        int segments = periodic ? n / step : (n - order) / step + 1;
        if (cubic && (periodic ? n % step : (n - 4) % step) != 0)
            throw RibError(r.line, "Curves: the vertex count does not fit the basis step");
        spans.push_back({first, n, segments, varyingTotal});
        first += size_t(n);
        varyingTotal += size_t(periodic ? segments : segments + 1);
    }
    if (first != pts.size())
        throw RibError(r.line, "Curves: the vertex counts add up to " + std::to_string(first) +
                                   " but \"P\" holds " + std::to_string(pts.size()) + " points");
    std::vector<double> widths;
    if (const Param* w = pl.find("width"); w && w->numbers.size() == pts.size() && !cubic)
        widths = w->numbers;
    else
        widths = widthsOf(pl, varyingTotal);
    const Param* normals = pl.find("N");
    bool oriented = normals && normals->numbers.size() == varyingTotal * 3;
    // The ribbon faces the eye (or follows N): built in camera space, kept as triangles.
    Mat4 inv;
    if (!finiteMatrix(m_ctm) || !m_ctm.inverse(inv))
        return;
    double scale = std::cbrt(std::fabs(m_ctm.det3()));
    std::vector<Vec3> ribbon;
    std::vector<int> triangles;
    std::vector<double> ss, tt;
    // Primitive variables: per curve, per segment end or per control point, carried to the
    // ribbon's vertices.
    auto classified = classifyVariables(r, pl, spans.size(), varyingTotal, pts.size());
    auto vars = std::make_shared<PrimitiveVariables>();
    for (const auto& cv : classified)
        vars->items.push_back({cv.param->name, cv.param->type, cv.components,
                               PrimitiveVariables::Storage::PerVertex, {}});
    size_t curveIndex = 0;
    for (const CurveSpan& c : spans) {
        int pieces = cubic ? 8 : 1;
        for (int seg = 0; seg < c.segments; ++seg) {
            auto at = [&](double u) {
                if (!cubic) {
                    const Vec3& a = pts[c.first + size_t(seg)];
                    const Vec3& b = pts[c.first + size_t((seg + 1) % c.count)];
                    return a * (1 - u) + b * u;
                }
                double w[4];
                basis.weights(u, w);
                Vec3 p;
                for (int k = 0; k < 4; ++k)
                    p += pts[c.first + size_t((seg * step + k) % c.count)] * w[k];
                return p;
            };
            size_t v0 = c.varyingFirst + size_t(seg);
            size_t v1 = c.varyingFirst + size_t(periodic ? (seg + 1) % c.segments : seg + 1);
            int base = static_cast<int>(ribbon.size());
            for (int k = 0; k <= pieces; ++k) {
                double u = double(k) / pieces;
                Vec3 p = m_ctm.point(at(u));
                Vec3 ahead = m_ctm.point(at(std::min(u + 1e-3, 1.0)));
                Vec3 behind = m_ctm.point(at(std::max(u - 1e-3, 0.0)));
                Vec3 tangent = normalize(ahead - behind);
                Vec3 facing = m_camera.perspective ? p : Vec3{0, 0, 1};
                if (oriented) {
                    Vec3 n0{normals->numbers[3 * v0], normals->numbers[3 * v0 + 1],
                            normals->numbers[3 * v0 + 2]};
                    Vec3 n1{normals->numbers[3 * v1], normals->numbers[3 * v1 + 1],
                            normals->numbers[3 * v1 + 2]};
                    facing = inv.normalByInverse(n0 * (1 - u) + n1 * u);
                }
                Vec3 side = normalize(cross(tangent, facing));
                double width = (widths[v0] * (1 - u) + widths[v1] * u) * scale;
                ribbon.push_back(inv.point(p + side * (width / 2)));
                ribbon.push_back(inv.point(p - side * (width / 2)));
                for (size_t k2 = 0; k2 < classified.size(); ++k2) {
                    const auto& cv = classified[k2];
                    auto& values = vars->items[k2].values;
                    size_t n = static_cast<size_t>(cv.components);
                    const auto& from = cv.param->numbers;
                    double one[16] = {};
                    for (size_t comp = 0; comp < n && comp < 16; ++comp) {
                        double value = 0;
                        if (cv.cls == "constant") {
                            value = from[comp];
                        } else if (cv.cls == "uniform") {
                            value = from[curveIndex * n + comp];
                        } else if (cv.cls == "varying" || !cubic) {
                            size_t a = cv.cls == "varying" ? v0 : c.first + size_t(seg);
                            size_t b = cv.cls == "varying" ? v1
                                                           : c.first + size_t((seg + 1) % c.count);
                            value = from[a * n + comp] * (1 - u) + from[b * n + comp] * u;
                        } else {
                            double w[4];
                            basis.weights(u, w);
                            for (int q = 0; q < 4; ++q)
                                value += w[q] * from[(c.first + size_t((seg * step + q) % c.count)) *
                                                         n +
                                                     comp];
                        }
                        one[comp] = value;
                    }
                    // Both sides of the ribbon take the same value.
                    for (int side2 = 0; side2 < 2; ++side2)
                        values.insert(values.end(), one, one + std::min<size_t>(n, 16));
                }
                double v = (seg + u) / c.segments;
                ss.insert(ss.end(), {0.0, 1.0});
                tt.insert(tt.end(), {v, v});
            }
            for (int k = 0; k < pieces; ++k) {
                int a = base + 2 * k;
                triangles.insert(triangles.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
            }
        }
        ++curveIndex;
    }
    size_t bytes = ribbon.size() * sizeof(Vec3);
    for (const auto& v : vars->items)
        bytes += v.values.size() * sizeof(double);
    chargeMemory(bytes);
    addMesh(ribbon, triangles, {}, ss, tt, vars->items.empty() ? nullptr : vars, {});
}

void Interpreter::blobby(const Request& r) {
    requireWorld(r);
    // Blobby nleaf [code] [floats] [strings] params
    size_t i = 0;
    auto leaves = numbers(r, i, 1, "the number of primitives");
    if (r.args.size() < 4 || !r.args[1].isNumeric() || !r.args[2].isNumeric())
        throw RibError(r.line, "Blobby needs its code, floats and strings");
    auto shape = std::make_shared<Blobby>();
    std::string error;
    int leafCount = 0;
    if (!wholeInt(leaves[0], leafCount) || leafCount < 0)
        error = "the primitive count " + numberText(leaves[0]) + " is not a whole number from 0";
    if (!error.empty() || !shape->parse(leafCount, r.args[1].numbers, r.args[2].numbers, error)) {
        // Codes of other renderers' extensions and broken codes leave this blobby out.
        note(r.line, "Blobby: " + error + "; not drawn");
        return;
    }
    ParamList pl = params(r, 4);
    auto b = std::make_shared<BlobbyShape>();
    b->blobby = shape;
    b->objectToCamera = m_ctm;
    if (!finiteMatrix(m_ctm) || !m_ctm.inverse(b->cameraToObject)) {
        note(r.line, "Blobby under a singular transformation is not drawn");
        return;
    }
    b->flipNormal = m_attr.reverse == (m_ctm.det3() > 0);
    Shape s;
    s.variables = surfaceVariables(r, pl, shape->primitiveCount());
    s.geometry = std::shared_ptr<const BlobbyShape>(std::move(b));
    s.material = material();
    addShape(s);
}

} // namespace lumenfold::rib
