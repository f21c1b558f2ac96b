// Curved surfaces: Basis, Patch, PatchMesh, NuPatch and TrimCurve, and the primitive variables
// of tessellated geometry.
#include "Interpreter.h"
#include "Subdivision.h"
#include "Teapot.h"

#include <algorithm>
#include <cmath>

namespace lumenfold::rib {

int componentsOf(const std::string& type) {
    if (type == "color" || type == "point" || type == "vector" || type == "normal")
        return 3;
    if (type == "hpoint")
        return 4;
    if (type == "matrix")
        return 16;
    return 1;
}

namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// A whole number of an array argument, within [lo, hi].
int wholeNumber(const Request& r, double v, int lo, int hi, const char* what) {
    if (!(v >= lo && v <= hi) || v != std::floor(v))
        throw RibError(r.line, r.name + ": " + what + " must be a whole number from " +
                                   std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
                                   numberText(v));
    return static_cast<int>(v);
}

} // namespace

void Interpreter::basis(const Request& r) {
    // Basis ubasis ustep vbasis vstep, each basis a name or 16 numbers.
    size_t i = 0;
    Basis b[2];
    for (int axis = 0; axis < 2; ++axis) {
        if (i >= r.args.size())
            throw RibError(r.line, "Basis needs a basis and a step for u and for v");
        const Arg& a = r.args[i++];
        if (a.isText()) {
            if (a.strings.size() != 1 || !standardBasis(a.strings[0], b[axis]))
                throw RibError(r.line, "Basis: " + quoted(a.strings.empty() ? "" : a.strings[0]) +
                                           " is not bezier, b-spline, catmull-rom, hermite "
                                           "or power");
        } else if (a.numbers.size() == 16) {
            for (int k = 0; k < 16; ++k)
                b[axis].m[k / 4][k % 4] = a.numbers[static_cast<size_t>(k)];
        } else {
            throw RibError(r.line, "Basis: a basis is a name or 16 numbers");
        }
        auto step = numbers(r, i, 1, "the step");
        b[axis].step = wholeNumber(r, step[0], 1, 4, "a step");
    }
    noMore(r, i);
    m_attr.ubasis = b[0];
    m_attr.vbasis = b[1];
}

int Interpreter::patchSteps(const std::vector<Vec3>& controls, int nu, int nv, size_t patches,
                            int least) const {
    if (controls.size() != size_t(nu) * size_t(nv) || patches == 0)
        return least;
    std::vector<double> px(controls.size()), py(controls.size());
    bool visible = true;
    for (size_t k = 0; k < controls.size() && visible; ++k)
        visible = rasterPoint(controls[k], px[k], py[k]);
    // A cubic whose control points have second differences of at most D pixels bends by at
    // most 6 D; n even steps stray from it by at most 6 D / (8 n^2) pixels.
    double bend = 0;
    auto second = [&](size_t a, size_t b, size_t c) {
        bend = std::max(bend, std::hypot(px[a] - 2 * px[b] + px[c], py[a] - 2 * py[b] + py[c]));
    };
    for (int j = 0; visible && j < nv; ++j)
        for (int i = 0; i + 2 < nu; ++i)
            second(size_t(j * nu + i), size_t(j * nu + i + 1), size_t(j * nu + i + 2));
    for (int j = 0; visible && j + 2 < nv; ++j)
        for (int i = 0; i < nu; ++i)
            second(size_t(j * nu + i), size_t((j + 1) * nu + i), size_t((j + 2) * nu + i));
    double flat = std::max(m_attr.flatness, 1e-3);
    double steps = visible ? std::ceil(std::sqrt(6 * bend / (8 * flat))) : 32;
    double most = std::floor(std::sqrt(double(1 << 20) / double(patches)));
    return static_cast<int>(std::clamp(std::min(steps, most), double(least), 32.0));
}

void Interpreter::patch(const Request& r) {
    requireWorld(r);
    std::string type = stringArg(r, 0, "the patch type");
    ParamList pl = params(r, 1);
    if (type != "bilinear" && type != "bicubic")
        throw RibValueError(r.line, "Patch type " + quoted(type) + " is not bilinear or bicubic");
    bool bicubic = type == "bicubic";
    int n = bicubic ? 4 : 2;
    Tessellation t;
    // A flat bilinear patch needs no more than its two triangles.
    int steps = bicubic ? patchSteps(pointsOfParams(pl, r), 4, 4, 1, 8) : 8;
    if (!bicubic) {
        auto pts = pointsOfParams(pl, r);
        if (pts.size() == 4) {
            Vec3 nn = cross(pts[1] - pts[0], pts[2] - pts[0]);
            double bend = std::fabs(dot(normalize(nn), pts[3] - pts[0]));
            if (bend <= 1e-6 * (length(pts[3] - pts[0]) + 1e-30))
                steps = 1;
        }
    }
    std::string error;
    if (!tessellatePatchMesh(bicubic, n, false, n, false, m_attr.ubasis, m_attr.vbasis, steps, t,
                             error))
        throw RibError(r.line, "Patch: " + error);
    addTessellation(r, pl, t);
}

void Interpreter::patchMesh(const Request& r) {
    requireWorld(r);
    std::string type = stringArg(r, 0, "the patch type");
    if (type != "bilinear" && type != "bicubic")
        throw RibValueError(r.line,
                            "PatchMesh type " + quoted(type) + " is not bilinear or bicubic");
    size_t i = 1;
    auto nu = numbers(r, i, 1, "nu");
    std::string uwrap = stringArg(r, i++, "\"periodic\" or \"nonperiodic\"");
    auto nv = numbers(r, i, 1, "nv");
    std::string vwrap = stringArg(r, i++, "\"periodic\" or \"nonperiodic\"");
    for (const auto& w : {uwrap, vwrap})
        if (w != "periodic" && w != "nonperiodic")
            throw RibValueError(r.line, "PatchMesh: the wrap mode " + quoted(w) +
                                            " is not \"periodic\" or \"nonperiodic\"");
    ParamList pl = params(r, i);
    Tessellation t;
    std::string error;
    int nus = wholeNumber(r, nu[0], 1, 1 << 20, "nu"), nvs = wholeNumber(r, nv[0], 1, 1 << 20, "nv");
    int steps = 1;
    if (type == "bicubic") {
        // About one patch per basis step of control points each way.
        size_t patches = size_t(std::max(1, nus / std::max(1, m_attr.ubasis.step))) *
                         size_t(std::max(1, nvs / std::max(1, m_attr.vbasis.step)));
        steps = patchSteps(pointsOfParams(pl, r), nus, nvs, patches, 6);
    }
    if (!tessellatePatchMesh(type == "bicubic", nus, uwrap == "periodic", nvs,
                             vwrap == "periodic", m_attr.ubasis, m_attr.vbasis, steps, t, error))
        throw RibError(r.line, "PatchMesh: " + error);
    addTessellation(r, pl, t);
}

void Interpreter::nuPatch(const Request& r) {
    requireWorld(r);
    size_t i = 0;
    KnotVector k[2];
    for (int axis = 0; axis < 2; ++axis) {
        auto count = numbers(r, i, 1, axis ? "nv" : "nu");
        auto order = numbers(r, i, 1, axis ? "vorder" : "uorder");
        k[axis].count = wholeNumber(r, count[0], 1, 1 << 20, "a control point count");
        k[axis].order = wholeNumber(r, order[0], 1, 16, "an order");
        k[axis].knots =
            numbers(r, i, static_cast<size_t>(k[axis].count + k[axis].order), "the knots");
        auto range = numbers(r, i, 2, "min max");
        k[axis].min = range[0];
        k[axis].max = range[1];
    }
    ParamList pl = params(r, i);
    size_t controls = static_cast<size_t>(k[0].count) * static_cast<size_t>(k[1].count);
    std::vector<double> weights(controls, 1.0);
    if (const Param* pw = pl.find("Pw")) {
        if (pw->numbers.size() != controls * 4)
            throw RibError(r.line, "NuPatch: \"Pw\" needs 4 numbers for each of the " +
                                       std::to_string(controls) + " control points");
        for (size_t c = 0; c < controls; ++c)
            weights[c] = pw->numbers[c * 4 + 3];
    }
    Tessellation t;
    std::string error;
    if (!tessellateNuPatch(k[0], k[1], weights,
                           m_attr.trim ? *m_attr.trim : decltype(*m_attr.trim){}, t, error))
        throw RibError(r.line, "NuPatch: " + error);
    addTessellation(r, pl, t);
}

void Interpreter::trimCurve(const Request& r) {
    // TrimCurve [ncurves per loop] [order] [knot] [min] [max] [n] [u] [v] [w]
    if (r.args.size() != 9)
        throw RibError(r.line, "TrimCurve needs nine arrays (ncurves order knot min max n u v w)");
    for (const auto& a : r.args)
        if (!a.isNumeric())
            throw RibError(r.line, "TrimCurve takes arrays of numbers");
    const auto& ncurves = r.args[0].numbers;
    const auto& order = r.args[1].numbers;
    const auto& knot = r.args[2].numbers;
    const auto& mn = r.args[3].numbers;
    const auto& mx = r.args[4].numbers;
    const auto& n = r.args[5].numbers;
    const auto& u = r.args[6].numbers;
    const auto& v = r.args[7].numbers;
    const auto& w = r.args[8].numbers;
    auto loops = std::make_shared<std::vector<std::vector<std::pair<double, double>>>>();
    size_t curve = 0, knotAt = 0, pointAt = 0;
    for (double nc : ncurves) {
        int curves = wholeNumber(r, nc, 1, 1 << 16, "a loop's curve count");
        std::vector<std::pair<double, double>> loop;
        for (int c = 0; c < curves; ++c, ++curve) {
            if (curve >= order.size() || curve >= n.size() || curve >= mn.size() ||
                curve >= mx.size())
                throw RibError(r.line, "TrimCurve: fewer orders, counts or ranges than curves");
            KnotVector kv;
            kv.order = wholeNumber(r, order[curve], 1, 16, "an order");
            kv.count = wholeNumber(r, n[curve], kv.order, 1 << 20, "a curve's point count");
            size_t nk = static_cast<size_t>(kv.count + kv.order);
            if (knotAt + nk > knot.size() || pointAt + size_t(kv.count) > u.size() ||
                pointAt + size_t(kv.count) > v.size() || pointAt + size_t(kv.count) > w.size())
                throw RibError(r.line, "TrimCurve: the knots or points run out");
            kv.knots.assign(knot.begin() + std::ptrdiff_t(knotAt),
                            knot.begin() + std::ptrdiff_t(knotAt + nk));
            kv.min = mn[curve];
            kv.max = mx[curve];
            auto slice = [&](const std::vector<double>& a) {
                return std::vector<double>(a.begin() + std::ptrdiff_t(pointAt),
                                           a.begin() + std::ptrdiff_t(pointAt) + kv.count);
            };
            auto pts = trimCurvePoints(kv, slice(u), slice(v), slice(w));
            loop.insert(loop.end(), pts.begin(), pts.end());
            knotAt += nk;
            pointAt += size_t(kv.count);
        }
        if (loop.size() >= 3)
            loops->push_back(std::move(loop));
    }
    m_attr.trim = loops->empty() ? nullptr : loops;
}

std::vector<Vec3> Interpreter::pointsOfParams(const ParamList& pl, const Request& r) const {
    std::vector<Vec3> pts;
    if (const Param* p = pl.find("P")) {
        if (p->numbers.empty() || p->numbers.size() % 3 != 0)
            throw RibError(r.line, r.name + ": \"P\" needs three numbers per vertex");
        for (size_t k = 0; k + 2 < p->numbers.size(); k += 3)
            pts.push_back({p->numbers[k], p->numbers[k + 1], p->numbers[k + 2]});
    } else if (const Param* pw = pl.find("Pw")) {
        if (pw->numbers.empty() || pw->numbers.size() % 4 != 0)
            throw RibError(r.line, r.name + ": \"Pw\" needs four numbers per vertex");
        for (size_t k = 0; k + 3 < pw->numbers.size(); k += 4) {
            double w = pw->numbers[k + 3];
            if (w == 0)
                w = 1;
            pts.push_back({pw->numbers[k] / w, pw->numbers[k + 1] / w, pw->numbers[k + 2] / w});
        }
    } else {
        throw RibError(r.line, r.name + " has no \"P\" (vertex positions)");
    }
    return pts;
}

void Interpreter::addTessellation(const Request& r, const ParamList& pl, const Tessellation& t,
                                  bool curved) {
    std::vector<Vec3> control = pointsOfParams(pl, r);
    if (control.size() != static_cast<size_t>(t.vertexCount))
        throw RibError(r.line, r.name + " needs " + std::to_string(t.vertexCount) +
                                   " control points, found " + std::to_string(control.size()));
    size_t nv = t.vertices.size();
    std::vector<Vec3> pts(nv);
    for (size_t k = 0; k < nv; ++k)
        for (const auto& [index, w] : t.vertices[k].vertex)
            pts[k] += control[static_cast<size_t>(index)] * w;
    chargeMemory(nv * (sizeof(Vec3) * 2 + sizeof(double) * 2));

    // Every other parameter becomes a primitive variable of its class.
    auto vars = std::make_shared<PrimitiveVariables>();
    std::vector<double> s, tt;
    std::vector<Vec3> normals;
    for (const auto& p : pl.items) {
        if (p.name == "P" || p.name == "Pw" || !p.strings.empty())
            continue;
        int comps = (p.type.empty() ? (p.name == "st" ? 2 : 1) : componentsOf(p.type)) *
                    (p.name == "st" ? 1 : p.arraySize);
        if (p.name == "st" && !p.type.empty())
            comps = 2;
        size_t n = p.numbers.size() / static_cast<size_t>(comps);
        std::string cls = p.cls;
        if (cls.empty()) {
            if (n == static_cast<size_t>(t.vertexCount) && p.name != "Cs" && p.name != "Os" &&
                p.name != "s" && p.name != "t" && p.name != "st")
                cls = "vertex";
            else if (n == static_cast<size_t>(t.varyingCount))
                cls = "varying";
            else if (n == static_cast<size_t>(t.vertexCount))
                cls = "vertex";
            else if (n == static_cast<size_t>(t.uniformCount))
                cls = "uniform";
            else if (n == 1)
                cls = "constant";
            else if (t.faceVaryingCount >= 0 && n == static_cast<size_t>(t.faceVaryingCount))
                cls = "facevarying";
        }
        size_t want = cls == "vertex"     ? size_t(t.vertexCount)
                      : cls == "varying"  ? size_t(t.varyingCount)
                      : cls == "uniform"  ? size_t(t.uniformCount)
                      : cls == "constant" ? 1
                      : cls == "facevarying" && t.faceVaryingCount > 0 ? size_t(t.faceVaryingCount)
                                          : 0;
        if (want == 0 || n != want || p.numbers.size() % static_cast<size_t>(comps) != 0) {
            noteOnce(r.line, "primvar:" + r.name + ":" + p.name,
                     r.name + ": " + quoted(p.name) + " has " + std::to_string(p.numbers.size()) +
                         " values, which fit no class of " + "variable here; ignored");
            continue;
        }
        PrimitiveVariables::Variable var;
        var.name = p.name;
        var.type = p.type;
        var.components = comps;
        if (cls == "constant") {
            var.values = p.numbers;
        } else if (cls == "uniform") {
            var.storage = PrimitiveVariables::Storage::PerFace;
            var.values = p.numbers;
        } else if (cls == "facevarying") {
            var.storage = PrimitiveVariables::Storage::PerCorner;
            var.values = p.numbers;
        } else {
            var.storage = PrimitiveVariables::Storage::PerVertex;
            var.values.assign(nv * size_t(comps), 0);
            for (size_t k = 0; k < nv; ++k) {
                const auto& stencil =
                    cls == "vertex" ? t.vertices[k].vertex : t.vertices[k].varying;
                for (const auto& [index, w] : stencil)
                    for (int c = 0; c < comps; ++c)
                        var.values[k * size_t(comps) + size_t(c)] +=
                            w * p.numbers[size_t(index) * size_t(comps) + size_t(c)];
            }
        }
        chargeMemory(var.values.size() * sizeof(double));
        if (var.storage == PrimitiveVariables::Storage::PerVertex) {
            if (p.name == "st" && comps == 2)
                for (size_t k = 0; k < nv; ++k) {
                    s.push_back(var.values[2 * k]);
                    tt.push_back(var.values[2 * k + 1]);
                }
            else if (p.name == "s" && comps == 1)
                s = var.values;
            else if (p.name == "t" && comps == 1)
                tt = var.values;
            else if (p.name == "N" && comps == 3)
                for (size_t k = 0; k < nv; ++k)
                    normals.push_back(
                        {var.values[3 * k], var.values[3 * k + 1], var.values[3 * k + 2]});
        }
        vars->items.push_back(std::move(var));
    }
    // Texture coordinates: the surface parameters mapped through TextureCoordinates.
    if (curved && (s.size() != nv || tt.size() != nv)) {
        s.resize(nv);
        tt.resize(nv);
        const double* st = m_attr.st;
        for (size_t k = 0; k < nv; ++k) {
            double u = t.vertices[k].u, v = t.vertices[k].v;
            s[k] = (st[0] * (1 - u) + st[2] * u) * (1 - v) + (st[4] * (1 - u) + st[6] * u) * v;
            tt[k] = (st[1] * (1 - u) + st[3] * u) * (1 - v) + (st[5] * (1 - u) + st[7] * u) * v;
        }
    }
    // Smooth normals: the vertices' triangle normals, weighted by area.
    if (curved && normals.size() != nv) {
        normals.assign(nv, Vec3{});
        for (size_t k = 0; k + 2 < t.triangles.size(); k += 3) {
            size_t a = size_t(t.triangles[k]), b = size_t(t.triangles[k + 1]),
                   c = size_t(t.triangles[k + 2]);
            Vec3 fn = cross(pts[b] - pts[a], pts[c] - pts[a]);
            normals[a] += fn;
            normals[b] += fn;
            normals[c] += fn;
        }
    }
    addMesh(pts, t.triangles, normals, s, tt, vars->items.empty() ? nullptr : vars, t.faces,
            t.faceCorners);
}

void Interpreter::geometry(const Request& r) {
    requireWorld(r);
    std::string type = stringArg(r, 0, "the geometry's name");
    params(r, 1);
    if (type != "teapot") {
        noteOnce(r.line, "geometry:" + type,
                 "Geometry " + quoted(type) + " is not known (only \"teapot\"); not drawn");
        return;
    }
    Basis bezier = bezierBasis();
    for (const auto& patch : kTeapotPatches) {
        ParamList pl;
        Param p;
        p.name = "P";
        p.type = "point";
        for (int index : patch)
            p.numbers.insert(p.numbers.end(), kTeapotPoints[index], kTeapotPoints[index] + 3);
        pl.items.push_back(std::move(p));
        Tessellation t;
        std::string error;
        std::vector<Vec3> controls;
        for (int index : patch)
            controls.push_back({kTeapotPoints[index][0], kTeapotPoints[index][1],
                                kTeapotPoints[index][2]});
        tessellatePatchMesh(true, 4, false, 4, false, bezier, bezier,
                            patchSteps(controls, 4, 4, 1, 8), t, error);
        addTessellation(r, pl, t);
    }
}

void Interpreter::subdivisionMesh(const Request& r) {
    requireWorld(r);
    // SubdivisionMesh scheme [nvertices] [vertices] [tags] [nargs] [intargs] [floatargs] params;
    // the tags may be left out altogether.
    std::string scheme = stringArg(r, 0, "the scheme");
    if (r.args.size() < 3 || !r.args[1].isNumeric() || !r.args[2].isNumeric())
        throw RibError(r.line, "SubdivisionMesh needs the vertex counts and the vertex indices");
    size_t next = 3;
    SubdivisionMesh mesh;
    const auto& counts = r.args[1].numbers;
    const auto& indices = r.args[2].numbers;
    size_t at = 0;
    for (double c : counts) {
        int n = wholeNumber(r, c, 3, 1 << 20, "a face's vertex count");
        if (at + size_t(n) > indices.size())
            throw RibError(r.line,
                           "SubdivisionMesh: the vertex counts need more indices than the " +
                               std::to_string(indices.size()) + " given");
        std::vector<int> face;
        for (int k = 0; k < n; ++k)
            face.push_back(wholeNumber(r, indices[at + size_t(k)], 0, 1 << 30, "a vertex index"));
        mesh.faces.push_back(std::move(face));
        at += size_t(n);
    }
    if (at != indices.size())
        throw RibError(r.line, "SubdivisionMesh: " + std::to_string(indices.size() - at) +
                                   " vertex indices are left over by the vertex counts");
    // The tags: an array of strings, or an empty array (read as numbers) when there are none.
    bool noTags = next < r.args.size() && r.args[next].kind == Arg::NumberArray &&
                  r.args[next].numbers.empty();
    if (next < r.args.size() && (r.args[next].kind == Arg::StringArray || noTags)) {
        if (next + 3 >= r.args.size() || !r.args[next + 1].isNumeric())
            throw RibError(r.line, "SubdivisionMesh: the tags need their counts, integer and "
                                   "float arguments");
        const auto& tags = r.args[next].strings;
        const auto& nargs = r.args[next + 1].numbers;
        std::vector<double> ints = r.args[next + 2].numbers, floats = r.args[next + 3].numbers;
        next += 4;
        if (nargs.size() != tags.size() * 2)
            throw RibError(r.line, "SubdivisionMesh: two argument counts are needed per tag");
        size_t ia = 0, fa = 0;
        for (size_t k = 0; k < tags.size(); ++k) {
            size_t ni = size_t(wholeNumber(r, nargs[2 * k], 0, 1 << 30, "an argument count"));
            size_t nf = size_t(wholeNumber(r, nargs[2 * k + 1], 0, 1 << 30, "an argument count"));
            if (ia + ni > ints.size() || fa + nf > floats.size())
                throw RibError(r.line, "SubdivisionMesh: the tag " + quoted(tags[k]) +
                                           " needs more arguments than are given");
            const std::string& tag = tags[k];
            auto intArg = [&](size_t i) {
                int v = 0;
                if (!wholeInt(ints[ia + i], v))
                    throw RibError(r.line, "SubdivisionMesh: the tag " + quoted(tag) +
                                               " has the integer argument " +
                                               numberText(ints[ia + i]) +
                                               ", which is not a whole number in range");
                return v;
            };
            if (tag == "hole") {
                for (size_t i = 0; i < ni; ++i)
                    mesh.holes.push_back(intArg(i));
            } else if (tag == "crease") {
                double sharp = nf > 0 ? floats[fa] : 10;
                for (size_t i = 0; i + 1 < ni; ++i)
                    mesh.creases.push_back({intArg(i), intArg(i + 1), sharp});
            } else if (tag == "corner") {
                for (size_t i = 0; i < ni; ++i)
                    mesh.corners.push_back({intArg(i), nf > i ? floats[fa + i]
                                                       : nf   ? floats[fa]
                                                              : 10});
            } else if (tag == "interpolateboundary") {
                mesh.interpolateBoundary = ni > 0 ? std::clamp(intArg(0), 0, 2) : 1;
            } else {
                noteOnce(r.line, "subdivtag:" + tag,
                         "SubdivisionMesh tag " + quoted(tag) + " is not supported; ignored");
            }
            ia += ni;
            fa += nf;
        }
    }
    ParamList pl = params(r, next);
    if (scheme != "catmull-clark")
        noteOnce(r.line, "scheme:" + scheme,
                 "subdivision scheme " + quoted(scheme) +
                     " is not supported; catmull-clark is used");
    std::vector<Vec3> pts = pointsOfParams(pl, r);
    size_t nv = pts.size();
    // The position and every other vertex variable subdivide together; varying ones linearly.
    struct Carried {
        const Param* param;
        int components;
        bool linear;
        int offset;
    };
    std::vector<Carried> carried, faceVarying;
    std::vector<const Param*> perFace, constants;
    mesh.dimension = 3;
    size_t corners = 0;
    for (const auto& f : mesh.faces)
        corners += f.size();
    for (const auto& p : pl.items) {
        if (p.name == "P" || p.name == "Pw" || !p.strings.empty())
            continue;
        int comps = (p.type.empty() ? (p.name == "st" ? 2 : 1) : componentsOf(p.type)) *
                    (p.name == "st" ? 1 : p.arraySize);
        if (p.name == "st")
            comps = 2;
        size_t n = p.numbers.size() / size_t(comps);
        std::string cls = p.cls;
        if (cls.empty())
            cls = n == nv
                      ? (p.name == "Cs" || p.name == "Os" || p.name == "st" ? "varying" : "vertex")
                  : n == mesh.faces.size() ? "uniform"
                  : n == 1                 ? "constant"
                  : n == corners           ? "facevarying"
                                           : "";
        if (cls == "facevarying" && n == corners && p.numbers.size() == n * size_t(comps)) {
            faceVarying.push_back({&p, comps, true, mesh.faceVaryingDimension});
            mesh.faceVaryingDimension += comps;
        } else if (((cls == "vertex" || cls == "varying") && n == nv) ||
            (cls == "uniform" && n == mesh.faces.size()) || (cls == "constant" && n == 1)) {
            if (cls == "uniform")
                perFace.push_back(&p);
            else if (cls == "constant")
                constants.push_back(&p);
            else {
                bool lin = cls == "varying";
                carried.push_back({&p, comps, lin, lin ? mesh.linearDimension : mesh.dimension});
                (lin ? mesh.linearDimension : mesh.dimension) += comps;
            }
        } else {
            noteOnce(r.line, "primvar:" + r.name + ":" + p.name,
                     r.name + ": " + quoted(p.name) + " has " + std::to_string(p.numbers.size()) +
                         " values, which fit no class of variable here; ignored");
        }
    }
    mesh.values.assign(nv * size_t(mesh.dimension), 0);
    mesh.linear.assign(nv * size_t(mesh.linearDimension), 0);
    mesh.faceVarying.assign(corners * size_t(mesh.faceVaryingDimension), 0);
    for (size_t k = 0; k < corners; ++k)
        for (const auto& c : faceVarying)
            for (int q = 0; q < c.components; ++q)
                mesh.faceVarying[k * size_t(mesh.faceVaryingDimension) + size_t(c.offset + q)] =
                    c.param->numbers[k * size_t(c.components) + size_t(q)];
    for (size_t v = 0; v < nv; ++v) {
        double* row = &mesh.values[v * size_t(mesh.dimension)];
        row[0] = pts[v].x, row[1] = pts[v].y, row[2] = pts[v].z;
        for (const auto& c : carried) {
            double* dst = c.linear ? &mesh.linear[v * size_t(mesh.linearDimension)] : row;
            for (int k = 0; k < c.components; ++k)
                dst[c.offset + k] = c.param->numbers[v * size_t(c.components) + size_t(k)];
        }
    }
    // Enough levels for a smooth outline, fewer for big meshes. Semi-sharp creases and corners
    // stay sharp for as many levels as their sharpness and are smooth after that, so small
    // meshes are subdivided that deep (up to 5 levels; 10 and more is sharp to the limit).
    double sharpest = 0;
    for (const auto& c : mesh.creases)
        if (c.sharpness < 10)
            sharpest = std::max(sharpest, c.sharpness);
    for (const auto& c : mesh.corners)
        if (c.second < 10)
            sharpest = std::max(sharpest, c.second);
    int levels = std::clamp(static_cast<int>(std::ceil(sharpest)), 3, 5);
    while (levels > 1 && double(mesh.faces.size()) * std::pow(4.0, levels) > 262144)
        --levels;
    SubdivisionResult result;
    std::string error;
    if (!subdivide(mesh, levels, result, error))
        throw RibError(r.line, "SubdivisionMesh: " + error);
    size_t outN = result.values.size() / size_t(mesh.dimension);
    chargeMemory(result.values.size() * sizeof(double) + result.linear.size() * sizeof(double));
    std::vector<Vec3> out(outN), normals(outN);
    for (size_t v = 0; v < outN; ++v) {
        const double* row = &result.values[v * size_t(mesh.dimension)];
        out[v] = {row[0], row[1], row[2]};
    }
    auto vars = std::make_shared<PrimitiveVariables>();
    std::vector<double> s, tt;
    for (const auto& c : carried) {
        PrimitiveVariables::Variable var;
        var.name = c.param->name;
        var.type = c.param->type;
        var.components = c.components;
        var.storage = PrimitiveVariables::Storage::PerVertex;
        int d = c.linear ? mesh.linearDimension : mesh.dimension;
        const auto& src = c.linear ? result.linear : result.values;
        for (size_t v = 0; v < outN; ++v)
            for (int k = 0; k < c.components; ++k)
                var.values.push_back(src[v * size_t(d) + size_t(c.offset + k)]);
        if (var.name == "st" && c.components == 2)
            for (size_t v = 0; v < outN; ++v) {
                s.push_back(var.values[2 * v]);
                tt.push_back(var.values[2 * v + 1]);
            }
        vars->items.push_back(std::move(var));
    }
    // Facevarying values per corner of each triangle.
    std::vector<int> faceCorners;
    size_t triangleCorners = result.triangles.size();
    if (!faceVarying.empty()) {
        faceCorners.resize(triangleCorners);
        for (size_t k = 0; k < triangleCorners; ++k)
            faceCorners[k] = static_cast<int>(k);
    }
    for (const auto& c : faceVarying) {
        PrimitiveVariables::Variable var;
        var.name = c.param->name;
        var.type = c.param->type;
        var.components = c.components;
        var.storage = PrimitiveVariables::Storage::PerCorner;
        size_t fd = size_t(mesh.faceVaryingDimension);
        for (size_t k = 0; k < triangleCorners; ++k)
            for (int q = 0; q < c.components; ++q)
                var.values.push_back(result.faceVarying[k * fd + size_t(c.offset + q)]);
        chargeMemory(var.values.size() * sizeof(double));
        vars->items.push_back(std::move(var));
    }
    for (const Param* p : perFace)
        vars->items.push_back({p->name, p->type, int(p->numbers.size() / mesh.faces.size()),
                               PrimitiveVariables::Storage::PerFace, p->numbers});
    for (const Param* p : constants)
        vars->items.push_back({p->name, p->type, int(p->numbers.size()),
                               PrimitiveVariables::Storage::Constant, p->numbers});
    for (size_t k = 0; k + 2 < result.triangles.size(); k += 3) {
        size_t a = size_t(result.triangles[k]), b = size_t(result.triangles[k + 1]),
               c = size_t(result.triangles[k + 2]);
        Vec3 fn = cross(out[b] - out[a], out[c] - out[a]);
        normals[a] += fn;
        normals[b] += fn;
        normals[c] += fn;
    }
    addMesh(out, result.triangles, normals, s, tt, vars->items.empty() ? nullptr : vars,
            result.faces, faceCorners);
}

} // namespace lumenfold::rib
