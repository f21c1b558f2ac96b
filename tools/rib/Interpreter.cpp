#include "Interpreter.h"

#include "FileIo.h"
#include "Instance.h"
#include "Memory.h"
#include "Mesh.h"
#include "TextureFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <sstream>

namespace lumenfold::rib {

namespace {

int componentCount(const std::string& type) {
    if (type == "color" || type == "point" || type == "vector" || type == "normal")
        return 3;
    if (type == "hpoint")
        return 4;
    if (type == "matrix")
        return 16;
    return 1;
}

bool isKnownType(const std::string& t) {
    static const char* types[] = {"float",  "integer", "int",    "color",  "point",
                                  "vector", "normal",  "hpoint", "matrix", "string"};
    for (const char* k : types)
        if (t == k)
            return true;
    return false;
}

// A declaration of a type this renderer does not know (another renderer's extension).
struct UnknownTypeError : RibError {
    using RibError::RibError;
};

bool isClass(const std::string& w) {
    return w == "constant" || w == "uniform" || w == "varying" || w == "vertex" ||
           w == "facevarying" || w == "facevertex";
}

// How many pictures a texture request reads.
size_t pictureCount(const std::string& request) {
    return request == "MakeCubeFaceEnvironment" ? 6 : 1;
}

// Deeper nesting of blocks is taken as a runaway file rather than a scene.
constexpr size_t kMaxNesting = 10000;
constexpr size_t kMaxArchiveDepth = 16;
// Primitives one frame may hold, so instancing cannot run away.
constexpr size_t kMaxShapes = size_t(4) << 20;
// Requests one frame may run from objects and archives: nested ObjectInstance or ReadArchive
// multiply a few lines into billions.
constexpr size_t kMaxReplayed = size_t(4) << 20;
// The same over all frames of a file: large enough for an animation, small enough that a short
// file of many frames at the frame's limit cannot ask for hours of work.
constexpr size_t kMaxReplayedInFile = size_t(256) << 20;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const Mat4& m) {
    for (double x : m.m)
        if (!std::isfinite(x))
            return false;
    return true;
}

} // namespace

std::string inQuotes(const std::string& s) {
    return "\"" + s + "\"";
}

Interpreter::Interpreter(FrameHandler onFrame, NoteHandler onNote)
    : m_onFrame(std::move(onFrame))
    , m_onNote(std::move(onNote))
    , m_fileRequestLimit(kMaxReplayedInFile) {
    const std::pair<const char*, const char*> standard[] = {
        {"Ka", "float"},
        {"Kd", "float"},
        {"Ks", "float"},
        {"Kr", "float"},
        {"roughness", "float"},
        {"specularcolor", "color"},
        {"intensity", "float"},
        {"lightcolor", "color"},
        {"from", "point"},
        {"to", "point"},
        {"coneangle", "float"},
        {"conedeltaangle", "float"},
        {"beamdistribution", "float"},
        {"texturename", "string"},
        {"P", "point"},
        {"Pw", "hpoint"},
        {"N", "normal"},
        {"Cs", "color"},
        {"Os", "color"},
        {"s", "float"},
        {"t", "float"},
        {"fov", "float"},
        {"shadows", "string"},
        {"casts_shadows", "string"},
        {"name", "string"},
        {"truedisplacement", "integer"},
        {"Km", "float"},
        {"amplitude", "float"},
        {"brickcolor", "color"},
        {"mortarcolor", "color"},
        {"background", "color"},
        {"distance", "float"},
    };
    for (const auto& [n, t] : standard)
        m_declarations[n] = {t, 1};
    m_declarations["st"] = {"float", 2};
}

void Interpreter::note(int line, const std::string& text) {
    if (!m_onNote)
        return;
    if (m_archives.empty())
        m_onNote(line, text);
    else
        m_onNote(m_archives.front().line, "in archive " + inQuotes(m_archives.back().name) +
                                              ", line " + std::to_string(line) + ": " + text);
}

void Interpreter::noteOnce(int line, const std::string& key, const std::string& text) {
    if (m_noted.insert(key).second)
        note(line, text);
}

void Interpreter::run(std::string_view text) {
    RibReader reader(text);
    Request r;
    int last = 1;
    m_heldBytes += text.size();
    try {
        while (reader.next(r)) {
            last = r.line;
            if (m_filter.admit && !m_filter.admit(r))
                continue;
            execute(r);
            if (m_filter.done)
                m_filter.done(r);
        }
    } catch (const std::bad_alloc&) {
        m_heldBytes -= text.size();
        throw RibLimitError(last, "out of memory");
    } catch (...) {
        m_heldBytes -= text.size();
        throw;
    }
    m_heldBytes -= text.size();
    finish(last);
}

void Interpreter::finish(int lastLine) {
    if (m_inObject)
        throw RibError(lastLine,
                       "ObjectBegin on line " + std::to_string(m_objectLine) + " is never closed");
    if (m_stack.empty())
        return;
    static const char* names[] = {"FrameBegin", "WorldBegin", "AttributeBegin", "TransformBegin"};
    const Saved& s = m_stack.back();
    throw RibError(lastLine, std::string(names[static_cast<int>(s.block)]) + " on line " +
                                 std::to_string(s.line) + " is never closed");
}

void Interpreter::push(Block b, int line) {
    if (m_stack.size() >= kMaxNesting)
        throw RibError(line,
                       "blocks are nested more than " + std::to_string(kMaxNesting) + " deep");
    m_stack.push_back({b, line, m_ctm, m_attr, m_camera, m_displays, m_builder.lightCount()});
}

void Interpreter::dropLightsFrom(size_t count) {
    m_builder.dropLightsFrom(count);
    for (auto it = m_lightHandles.begin(); it != m_lightHandles.end();)
        it = static_cast<size_t>(it->second) >= count ? m_lightHandles.erase(it) : std::next(it);
}

void Interpreter::pop(Block b, const Request& r) {
    static const char* begins[] = {"FrameBegin", "WorldBegin", "AttributeBegin", "TransformBegin"};
    if (m_stack.empty())
        throw RibError(r.line, r.name + " without " + begins[static_cast<int>(b)]);
    const Saved& s = m_stack.back();
    if (s.block != b)
        throw RibError(r.line, r.name + " closes " + begins[static_cast<int>(s.block)] +
                                   " of line " + std::to_string(s.line));
    m_ctm = s.ctm;
    if (b != Block::Transform) {
        m_attr = s.attr;
        m_materialDirty = true;
    }
    if (b == Block::Frame) {
        m_camera = s.camera;
        m_displays = s.displays;
        size_t lights = s.lights;
        m_stack.pop_back();
        dropLightsFrom(lights);
        return;
    }
    m_stack.pop_back();
}

std::vector<double> Interpreter::numbers(const Request& r, size_t& index, size_t count,
                                         const char* what) const {
    std::vector<double> out;
    while (out.size() < count) {
        if (index >= r.args.size() || !r.args[index].isNumeric())
            throw RibError(index < r.args.size() ? r.args[index].line : r.line,
                           r.name + " needs " + std::to_string(count) + " numbers (" + what +
                               "), found " + std::to_string(out.size()));
        const Arg& a = r.args[index++];
        out.insert(out.end(), a.numbers.begin(), a.numbers.end());
    }
    if (out.size() != count)
        throw RibError(r.line, r.name + " needs " + std::to_string(count) + " numbers (" + what +
                                   "), found " + std::to_string(out.size()));
    return out;
}

std::string Interpreter::stringArg(const Request& r, size_t index, const char* what) const {
    if (index >= r.args.size() || !r.args[index].isText() || r.args[index].strings.size() != 1)
        throw RibError(index < r.args.size() ? r.args[index].line : r.line,
                       r.name + " needs a string (" + what + ")");
    return r.args[index].strings[0];
}

Interpreter::Declaration Interpreter::parseDeclaration(const std::string& text, int line,
                                                       std::string* name) const {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    size_t i = 0;
    std::string cls;
    if (i < words.size() && isClass(words[i]))
        cls = words[i++];
    if (i >= words.size())
        throw RibError(line, "declaration " + inQuotes(text) + " names no type");
    Declaration d;
    std::string type = words[i++];
    if (auto b = type.find('['); b != std::string::npos) {
        auto e = type.find(']', b);
        std::string n = e == std::string::npos ? "" : type.substr(b + 1, e - b - 1);
        if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) < 1)
            throw RibError(line, "declaration " + inQuotes(text) + " has a bad array size");
        d.arraySize = std::stoi(n);
        type = type.substr(0, b);
    }
    if (!isKnownType(type))
        throw UnknownTypeError(line, "declaration " + inQuotes(text) + ": unknown type " +
                                         inQuotes(type));
    d.type = type == "int" ? "integer" : type;
    d.cls = cls == "facevertex" ? "facevarying" : cls;
    if (name) {
        if (i + 1 != words.size())
            throw RibError(line, "inline declaration " + inQuotes(text) + " must end in one name");
        *name = words[i];
    } else if (i != words.size()) {
        throw RibError(line, "declaration " + inQuotes(text) + " has extra words");
    }
    return d;
}

ParamList Interpreter::params(const Request& r, size_t from) {
    ParamList pl;
    for (size_t i = from; i < r.args.size(); i += 2) {
        const Arg& tok = r.args[i];
        if (tok.kind != Arg::String)
            throw RibError(tok.line, r.name + ": expected a parameter name (a string), found " +
                                         (tok.isNumeric() ? "a number" : "an array of strings"));
        if (i + 1 >= r.args.size())
            throw RibError(tok.line,
                           r.name + ": parameter " + inQuotes(tok.strings[0]) + " has no value");
        const Arg& val = r.args[i + 1];
        Param p;
        std::string token = tok.strings[0];
        Declaration d;
        bool declared = false;
        if (token.find_first_of(" \t") != std::string::npos) {
            try {
                d = parseDeclaration(token, tok.line, &p.name);
            } catch (const UnknownTypeError& e) {
                // Another renderer's type: the parameter is left out, the rest is drawn.
                noteOnce(tok.line, std::string("type:") + e.what(),
                         std::string(e.what()) + "; the parameter is ignored");
                continue;
            }
            declared = true;
        } else {
            p.name = token;
            if (auto it = m_declarations.find(token); it != m_declarations.end()) {
                d = it->second;
                declared = true;
            }
        }
        if (declared) {
            p.type = d.type;
            p.cls = d.cls;
            p.arraySize = d.arraySize;
            bool wantsText = d.type == "string";
            if (wantsText != val.isText())
                throw RibError(val.line, r.name + ": parameter " + inQuotes(p.name) + " of type " +
                                             d.type + " given " +
                                             (val.isText() ? "a string" : "a number"));
            size_t n = wantsText ? val.strings.size() : val.numbers.size();
            size_t per = static_cast<size_t>(componentCount(d.type) * d.arraySize);
            if (n == 0 || n % per != 0)
                throw RibError(val.line, r.name + ": parameter " + inQuotes(p.name) + " of type " +
                                             d.type + " needs a multiple of " +
                                             std::to_string(per) + " values, found " +
                                             std::to_string(n));
        }
        p.numbers = val.numbers;
        p.strings = val.strings;
        pl.items.push_back(std::move(p));
    }
    return pl;
}

void Interpreter::requireWorld(const Request& r) const {
    if (!m_inWorld)
        throw RibError(r.line, r.name + " outside WorldBegin/WorldEnd");
}

int Interpreter::material() {
    if (m_materialDirty || !m_builder.hasMaterials()) {
        m_lastMaterial = m_builder.addMaterial(m_attr.material);
        m_materialDirty = false;
    }
    return m_lastMaterial;
}

void Interpreter::addQuadric(Quadric::Kind kind, const Request& r) {
    requireWorld(r);
    size_t i = 0;
    Quadric s;
    s.kind = kind;
    std::vector<double> v;
    bool inverted = false; // a negative radius turns the surface inside out
    if (kind == Quadric::Disk || kind == Quadric::Cone) {
        v = numbers(r, i, 3, "height radius thetamax");
        s.height = v[0];
        s.radius = v[1];
        inverted = s.radius < 0;
    } else if (kind == Quadric::Hyperboloid) {
        v = numbers(r, i, 7, "point1 point2 thetamax");
        s.p1 = {v[0], v[1], v[2]};
        s.p2 = {v[3], v[4], v[5]};
    } else if (kind == Quadric::Torus) {
        v = numbers(r, i, 5, "major radius, minor radius, phimin, phimax, thetamax");
        s.radius = v[0];
        s.height = v[1];
        s.zmin = radians(std::clamp(v[2], -720.0, 720.0));
        s.zmax = radians(std::clamp(v[3], -720.0, 720.0));
        if (std::fabs(s.zmax - s.zmin) > 2 * std::numbers::pi)
            s.zmax = s.zmin + 2 * std::numbers::pi;
        inverted = (s.height < 0) != (s.zmax < s.zmin);
    } else {
        v = numbers(r, i, 4,
                    kind == Quadric::Paraboloid ? "rmax zmin zmax thetamax"
                                                : "radius zmin zmax thetamax");
        s.radius = v[0];
        s.zmin = v[1];
        s.zmax = v[2];
        inverted = s.radius < 0;
        if (kind == Quadric::Paraboloid && s.zmax == 0)
            throw RibError(r.line, "Paraboloid needs a zmax other than 0");
    }
    ParamList pl = params(r, i);
    Shape shape;
    shape.variables = surfaceVariables(r, pl);
    double theta = std::clamp(v.back(), -360.0, 360.0);
    s.thetamax = std::fabs(theta) * std::numbers::pi / 180;
    s.objectToCamera = m_ctm;
    if (!finite(m_ctm) || !m_ctm.inverse(s.cameraToObject) || !finite(s.cameraToObject)) {
        note(r.line, r.name + " under a singular transformation is not drawn");
        return;
    }
    // Outward normals when the orientation matches the handedness of the current space.
    bool leftHanded = m_ctm.det3() > 0;
    s.flipNormal = (m_attr.reverse == leftHanded) != (theta < 0 || inverted);
    if (m_attr.trueDisplacement && m_attr.material.displacement) {
        if (displaceQuadric(s))
            return;
        noteOnce(r.line, "truedisplacement:" + r.name,
                 "true displacement of " + r.name + " is not computed; it is bump mapped");
    }
    shape.geometry = std::make_shared<const Quadric>(s);
    shape.material = material();
    addShape(shape);
}

bool Interpreter::rasterPoint(const Vec3& objectP, double& px, double& py) const {
    double screen[4];
    m_camera.screenWindow(screen);
    Vec3 p = m_ctm.point(objectP);
    double sx = p.x, sy = p.y;
    if (m_camera.perspective) {
        if (p.z <= 1e-9)
            return false;
        double tanHalf = std::tan(radians(m_camera.fov) / 2);
        sx = p.x / (p.z * tanHalf);
        sy = p.y / (p.z * tanHalf);
    }
    px = (sx - screen[0]) / (screen[1] - screen[0]) * m_camera.width;
    py = (screen[3] - sy) / (screen[3] - screen[2]) * m_camera.height;
    return std::isfinite(px) && std::isfinite(py);
}

double Interpreter::rasterArea(const std::vector<double>& box) const {
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int c = 0; c < 8; ++c) {
        double px = 0, py = 0;
        if (!rasterPoint({box[c & 1 ? 1 : 0], box[c & 2 ? 3 : 2], box[c & 4 ? 5 : 4]}, px, py))
            return 1e30; // reaches behind the eye: as detailed as can be
        lo[0] = std::min(lo[0], px), hi[0] = std::max(hi[0], px);
        lo[1] = std::min(lo[1], py), hi[1] = std::max(hi[1], py);
    }
    return (hi[0] - lo[0]) * (hi[1] - lo[1]);
}

void Interpreter::addShape(const Shape& given) {
    if (!(m_attr.detail >= m_attr.detailFrom && m_attr.detail < m_attr.detailTo))
        return; // another level of detail is drawn at this size
    Shape s = given;
    if (m_attr.trueDisplacement && m_attr.material.displacement && !s.as<Quadric>())
        noteOnce(m_line, "truedisplacement:mesh",
                 "true displacement is computed for spheres, cylinders, cones and disks; "
                 "polygons, patches, meshes and blobbies are bump mapped");
    if (m_solid >= 0) {
        // A primitive given straight inside a union, intersection or difference bounds a
        // volume of its own.
        if (m_builder.solid(m_solid).op != SolidNode::Primitive &&
            m_solidLeafRequest != m_requestCount) {
            m_solidLeaf = m_builder.addSolid({SolidNode::Primitive, m_solid, {}});
            m_solidLeafRequest = m_requestCount;
        }
        s.solid = m_builder.solid(m_solid).op == SolidNode::Primitive ? m_solid : m_solidLeaf;
    }
    if (m_builder.shapeCount() >= kMaxShapes)
        throw RibLimitError(m_line, "the frame holds more than " + std::to_string(kMaxShapes) +
                                        " primitives");
    // The shape, its share of the renderer's hierarchy and the vector's spare room.
    size_t bytes = 2 * sizeof(Shape) + 3 * sizeof(BoundingBox) + 16;
    if (const TriangleMesh* mesh = s.as<TriangleMesh>())
        bytes += mesh->bytes();
    if (s.as<Quadric>())
        bytes += sizeof(Quadric);
    if (s.as<BlobbyShape>())
        bytes += sizeof(BlobbyShape);
    if (const auto* planar = std::get_if<std::shared_ptr<const PlanarPolygon>>(&s.geometry);
        planar && planar->use_count() == 1) {
        bytes += sizeof(PlanarPolygon);
        for (const auto& loop : (*planar)->loops)
            bytes += loop.size() * sizeof(double) + sizeof(loop);
    }
    chargeMemory(bytes);
    m_builder.addShape(s, m_attr.areaLight);
}

void Interpreter::chargeMemory(size_t bytes) {
    m_sceneBytes += bytes;
    if (m_sceneBytes + m_heldBytes > memoryBudget())
        throw RibLimitError(m_line, "out of memory: the frame's geometry needs more than " +
                                        std::to_string(memoryBudget() >> 20) + " MiB");
}

void Interpreter::addTriangles(const std::vector<Vec3>& objectPoints,
                               const std::vector<int>& triangles, const ParamList& pl,
                               const std::vector<double>& s, const std::vector<double>& t) {
    std::vector<Vec3> normals;
    if (const Param* n = pl.find("N"); n && n->numbers.size() == objectPoints.size() * 3)
        for (size_t k = 0; k < objectPoints.size(); ++k)
            normals.push_back({n->numbers[k * 3], n->numbers[k * 3 + 1], n->numbers[k * 3 + 2]});
    addMesh(objectPoints, triangles, normals, s, t, nullptr, {}, {});
}

void Interpreter::addMesh(const std::vector<Vec3>& objectPoints, const std::vector<int>& triangles,
                          const std::vector<Vec3>& objectNormals, const std::vector<double>& s,
                          const std::vector<double>& t,
                          const std::shared_ptr<const PrimitiveVariables>& variables,
                          const std::vector<int>& faces, const std::vector<int>& faceCorners) {
    std::vector<Vec3> cam(objectPoints.size());
    for (size_t k = 0; k < cam.size(); ++k)
        cam[k] = m_ctm.point(objectPoints[k]);
    bool haveNormals = objectNormals.size() == objectPoints.size();
    Mat4 inv;
    if (haveNormals && !m_ctm.inverse(inv))
        haveNormals = false;
    std::vector<Vec3> camNormals;
    if (haveNormals)
        for (const Vec3& n : objectNormals)
            camNormals.push_back(normalize(inv.normalByInverse(n)));
    TriangleMesh::Input in;
    in.points = std::move(cam);
    if (haveNormals)
        in.normals = std::move(camNormals);
    // Texture coordinates per vertex: the given ones, else the object-space x and y.
    in.s.resize(objectPoints.size());
    in.t.resize(objectPoints.size());
    for (size_t k = 0; k < objectPoints.size(); ++k) {
        in.s[k] = k < s.size() ? s[k] : objectPoints[k].x;
        in.t[k] = k < t.size() ? t[k] : objectPoints[k].y;
    }
    in.triangles = triangles;
    in.faces = faces;
    in.faceCorners = faceCorners;
    in.variables = variables;
    const bool flip = m_attr.reverse == (m_ctm.det3() > 0);
    in.flipNormal = flip;
    // The arrays being built count against the budget before the hierarchy is made.
    chargeMemory(triangles.size() / 3 * 2 * sizeof(Bvh::Node));
    auto mesh = std::make_shared<const TriangleMesh>(std::move(in), m_threads);
    m_sceneBytes -= triangles.size() / 3 * 2 * sizeof(Bvh::Node);
    if (mesh->triangleCount() == 0)
        return;
    Shape sh;
    sh.geometry = std::move(mesh);
    sh.material = material();
    sh.variables = variables;
    addShape(sh);
}

namespace {

std::vector<Vec3> pointsOf(const ParamList& pl, const Request& r) {
    const Param* p = pl.find("P");
    if (!p)
        throw RibError(r.line, r.name + " has no \"P\" (vertex positions)");
    if (p->numbers.empty() || p->numbers.size() % 3 != 0)
        throw RibError(r.line, r.name + ": \"P\" needs three numbers per vertex");
    std::vector<Vec3> pts;
    for (size_t k = 0; k + 2 < p->numbers.size(); k += 3)
        pts.push_back({p->numbers[k], p->numbers[k + 1], p->numbers[k + 2]});
    return pts;
}

} // namespace

void Interpreter::polygon(const Request& r) {
    requireWorld(r);
    ParamList pl = params(r, 0);
    auto pts = pointsOf(pl, r);
    if (pts.size() < 3)
        throw RibError(r.line,
                       "Polygon needs at least 3 vertices, found " + std::to_string(pts.size()));
    Tessellation t = Tessellation::ofPoints(pts.size(), 1);
    t.faceVaryingCount = static_cast<int>(pts.size());
    for (size_t k = 1; k + 1 < pts.size(); ++k) {
        t.triangles.insert(t.triangles.end(), {0, static_cast<int>(k), static_cast<int>(k + 1)});
        t.faces.push_back(0);
    }
    // One face: its corners are its vertices.
    t.faceCorners = t.triangles;
    addTessellation(r, pl, t, false);
}

void Interpreter::addPlanar(const std::vector<Vec3>& objectPoints,
                            const std::vector<std::vector<size_t>>& loops) {
    auto pg = std::make_shared<PlanarPolygon>();
    std::vector<Vec3> cam(objectPoints.size());
    for (size_t k = 0; k < cam.size(); ++k) {
        cam[k] = m_ctm.point(objectPoints[k]);
        if (!finite(cam[k]))
            return;
    }
    // Newell's normal of the outer loop holds for concave outlines too.
    Vec3 n;
    const auto& outer = loops.front();
    for (size_t a = 0; a < outer.size(); ++a) {
        const Vec3& p = cam[outer[a]];
        const Vec3& q = cam[outer[(a + 1) % outer.size()]];
        n += Vec3{(p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y)};
    }
    if (!(length(n) > 0))
        return;
    // Newell's normal points the way a triangle's does, so the same facing rule applies.
    pg->normal = normalize(n);
    pg->origin = cam[outer[0]];
    double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    pg->axisU = drop == 0 ? 1 : 0;
    pg->axisV = drop == 2 ? 1 : 2;
    for (const auto& loop : loops) {
        std::vector<double> uv;
        for (size_t k : loop) {
            uv.push_back(cam[k][pg->axisU]);
            uv.push_back(cam[k][pg->axisV]);
            pg->box.add(cam[k]);
        }
        pg->loops.push_back(std::move(uv));
    }
    Vec3 pad = (pg->box.hi - pg->box.lo) * 1e-9 + Vec3{1e-9, 1e-9, 1e-9};
    pg->box.lo = pg->box.lo - pad;
    pg->box.hi = pg->box.hi + pad;
    pg->flipNormal = m_attr.reverse == (m_ctm.det3() > 0);
    Shape sh;
    sh.geometry = std::shared_ptr<const PlanarPolygon>(std::move(pg));
    sh.material = material();
    addShape(sh);
}

void Interpreter::generalPolygons(const Request& r, bool indexed) {
    requireWorld(r);
    // GeneralPolygon [nverts per loop] ...; PointsGeneralPolygons [nloops] [nverts] [verts] ...
    size_t arrays = indexed ? 3 : 1;
    for (size_t k = 0; k < arrays; ++k)
        if (k >= r.args.size() || !r.args[k].isNumeric())
            throw RibError(r.line,
                           r.name + (indexed ? " needs the loop counts, the vertex counts "
                                               "and the vertex indices as arrays of numbers"
                                             : " needs the vertex counts of its loops as an "
                                               "array of numbers"));
    ParamList pl = params(r, arrays);
    auto pts = pointsOf(pl, r);
    auto count = [&](double c, double least, const char* what) {
        if (c < least || c != std::floor(c) || c > 1e7)
            throw RibError(r.line, r.name + ": " + what);
        return static_cast<size_t>(c);
    };
    std::vector<double> loopCounts = indexed ? r.args[0].numbers : std::vector<double>{1};
    const std::vector<double>& vertexCounts = r.args[indexed ? 1 : 0].numbers;
    std::vector<double> indices;
    if (indexed) {
        indices = r.args[2].numbers;
    } else {
        loopCounts[0] = static_cast<double>(vertexCounts.size());
        for (size_t k = 0; k < pts.size(); ++k)
            indices.push_back(static_cast<double>(k));
    }
    size_t loopAt = 0, indexAt = 0;
    for (double lc : loopCounts) {
        size_t loops = count(lc, 1, "a polygon needs a whole number of at least 1 loop");
        if (loopAt + loops > vertexCounts.size())
            throw RibError(r.line, r.name + ": the loop counts need more vertex counts than the " +
                                       std::to_string(vertexCounts.size()) + " given");
        std::vector<std::vector<size_t>> polygon;
        for (size_t l = 0; l < loops; ++l) {
            size_t n = count(vertexCounts[loopAt + l], 3,
                             "a loop needs a whole number of at least 3 vertices");
            if (indexAt + n > indices.size())
                throw RibError(r.line, r.name + ": the vertex counts need more vertices than the " +
                                           std::to_string(indices.size()) + " given");
            std::vector<size_t> loop;
            for (size_t k = 0; k < n; ++k) {
                double v = indices[indexAt + k];
                if (v < 0 || v != std::floor(v) || v >= static_cast<double>(pts.size()))
                    throw RibError(r.line, r.name + ": vertex index " + std::to_string(v) +
                                               " is not one of the " + std::to_string(pts.size()) +
                                               " points");
                loop.push_back(static_cast<size_t>(v));
            }
            indexAt += n;
            polygon.push_back(std::move(loop));
        }
        loopAt += loops;
        addPlanar(pts, polygon);
    }
    if (indexAt != indices.size())
        throw RibError(r.line, r.name + ": " + std::to_string(indices.size() - indexAt) +
                                   " vertices are left over by the vertex counts");
}

void Interpreter::pointsPolygons(const Request& r) {
    requireWorld(r);
    if (r.args.size() < 2 || !r.args[0].isNumeric() || !r.args[1].isNumeric())
        throw RibError(r.line, "PointsPolygons needs the vertex counts and the vertex indices "
                               "as arrays of numbers");
    const auto& counts = r.args[0].numbers;
    const auto& indices = r.args[1].numbers;
    ParamList pl = params(r, 2);
    auto pts = pointsOf(pl, r);
    Tessellation t = Tessellation::ofPoints(pts.size(), counts.size());
    std::vector<int>& tris = t.triangles;
    size_t at = 0;
    int face = -1;
    for (double c : counts) {
        ++face;
        if (c < 3 || c != std::floor(c) || c > 1e7)
            throw RibError(r.line, "PointsPolygons: a polygon needs a whole number of at least "
                                   "3 vertices");
        size_t n = static_cast<size_t>(c);
        if (at + n > indices.size())
            throw RibError(r.line, "PointsPolygons: the vertex counts need more indices than "
                                   "the " +
                                       std::to_string(indices.size()) + " given");
        for (size_t k = 0; k < n; ++k) {
            double v = indices[at + k];
            if (v < 0 || v != std::floor(v) || v >= static_cast<double>(pts.size()))
                throw RibError(r.line, "PointsPolygons: vertex index " + std::to_string(v) +
                                           " is not one of the " + std::to_string(pts.size()) +
                                           " points");
        }
        for (size_t k = 1; k + 1 < n; ++k) {
            tris.insert(tris.end(),
                        {static_cast<int>(indices[at]), static_cast<int>(indices[at + k]),
                         static_cast<int>(indices[at + k + 1])});
            t.faceCorners.insert(
                t.faceCorners.end(),
                {static_cast<int>(at), static_cast<int>(at + k), static_cast<int>(at + k + 1)});
            t.faces.push_back(face);
        }
        at += n;
    }
    if (at != indices.size())
        throw RibError(r.line, "PointsPolygons: " + std::to_string(indices.size() - at) +
                                   " vertex indices are left over by the vertex counts");
    t.faceVaryingCount = static_cast<int>(indices.size());
    addTessellation(r, pl, t, false);
}

std::string Interpreter::handleOf(const Request& r, size_t index) const {
    if (index >= r.args.size() ||
        (r.args[index].kind != Arg::Number && r.args[index].kind != Arg::String))
        throw RibError(r.line, r.name + " needs a handle (a number or a string)");
    const Arg& a = r.args[index];
    if (a.kind == Arg::String)
        return a.strings[0];
    char text[32];
    std::snprintf(text, sizeof text, "%g", a.numbers[0]);
    return text;
}

std::string Interpreter::findArchive(const std::string& name) const {
    auto it = m_searchPaths.find("archive");
    if (name.empty() || name[0] == '/' || it == m_searchPaths.end())
        return name;
    std::error_code ec;
    size_t from = 0;
    const std::string& path = it->second;
    while (from <= path.size()) {
        size_t to = path.find(':', from);
        if (to == std::string::npos)
            to = path.size();
        std::string dir = path.substr(from, to - from);
        if (dir == "@" || dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + name;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
        from = to + 1;
    }
    return name;
}

void Interpreter::readArchive(const Request& r) {
    std::string name = findArchive(stringArg(r, 0, "the archive file"));
    if (m_archives.size() >= kMaxArchiveDepth)
        throw RibError(r.line, "ReadArchive nested more than " + std::to_string(kMaxArchiveDepth) +
                                   " deep");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec))
        throw RibError(r.line, r.name + ": " + inQuotes(name) + " is not a file");
    // The archive's text, compressed or expanded, counts against the memory budget together
    // with the geometry and the archives still open (an archive may read itself).
    size_t used = m_heldBytes + m_sceneBytes;
    size_t room = memoryBudget() > used ? memoryBudget() - used : 0;
    auto tooLarge = [&](const std::string& why) {
        return RibLimitError(r.line, "out of memory: ReadArchive " + inQuotes(name) + ": " + why +
                                         " (" + std::to_string(room >> 20) +
                                         " MiB of the memory budget are left)");
    };
    if (std::filesystem::file_size(name, ec) > room && !ec)
        throw tooLarge("the file does not fit");
    std::string text, error;
    if (!toolio::readFile(name, text, error))
        throw RibError(r.line, "ReadArchive: cannot read " + inQuotes(name) + ": " + error);
    bool expandsTooFar = false;
    if (!expandCompressedRib(text, std::min(memoryBudget() / 2, room), error, &expandsTooFar)) {
        if (expandsTooFar)
            throw tooLarge(error);
        throw RibError(r.line, "ReadArchive: " + inQuotes(name) + ": " + error);
    }
    m_archives.push_back({name, m_archives.empty() ? r.line : m_archives.front().line});
    m_heldBytes += text.size();
    auto close = [&] {
        m_heldBytes -= text.size();
        m_archives.pop_back();
    };
    try {
        RibReader reader(text);
        Request a;
        while (reader.next(a))
            execute(a);
    } catch (const RibLimitError& e) {
        close();
        throw RibLimitError(r.line, e.what());
    } catch (const RibError& e) {
        close();
        throw RibError(r.line, "in archive " + inQuotes(name) + ", line " +
                                   std::to_string(e.line()) + ": " + e.what());
    } catch (...) {
        close();
        throw;
    }
    close();
}

void Interpreter::makeTextureFile(const Request& r) {
    // MakeTexture picture texture swrap twrap filter swidth twidth params (MakeLatLong the
    // same without the wraps, MakeShadow picture texture params, MakeCubeFace six pictures,
    // the texture, fov, filter, widths). Wraps and filters are taken up by the lookups.
    size_t inputs = pictureCount(r.name);
    std::vector<std::string> pictures;
    for (size_t k = 0; k < inputs; ++k)
        pictures.push_back(stringArg(r, k, "a picture file"));
    std::string texture = stringArg(r, inputs, "the texture file");
    std::string error;
    bool ok = r.name == "MakeShadow"                ? makeShadow(pictures[0], texture, error)
              : r.name == "MakeCubeFaceEnvironment" ? makeCubeFaces(pictures, texture, error)
                                                    : makeTexture(pictures[0], texture, error);
    if (!ok)
        throw RibError(r.line, r.name + ": cannot make " + inQuotes(texture) + ": " + error);
}

void Interpreter::endMotion(const Request& r) {
    std::vector<Request> samples = std::move(m_motion.samples);
    const std::vector<double>& times = m_motion.times;
    if (samples.empty())
        return;
    if (samples.size() != times.size())
        throw RibError(r.line, "the motion block of line " + std::to_string(m_motion.line) +
                                   " holds " + std::to_string(samples.size()) + " requests for " +
                                   std::to_string(times.size()) + " times");
    double when = std::isnan(m_motionTime) ? m_camera.shutterOpen : m_motionTime;
    // Samples of one request with numbers of the same shape are interpolated at the time;
    // others give the sample nearest to it.
    bool alike = samples.size() > 1;
    for (const auto& q : samples) {
        alike = alike && q.name == samples[0].name && q.args.size() == samples[0].args.size();
        for (size_t k = 0; alike && k < q.args.size(); ++k)
            alike = q.args[k].kind == samples[0].args[k].kind &&
                    q.args[k].numbers.size() == samples[0].args[k].numbers.size() &&
                    q.args[k].strings == samples[0].args[k].strings;
    }
    for (size_t k = 1; k < samples.size(); ++k)
        m_sceneMoves = m_sceneMoves || samples[k].name != samples[0].name ||
                       samples[k].args.size() != samples[0].args.size() ||
                       !std::equal(samples[k].args.begin(), samples[k].args.end(),
                                   samples[0].args.begin(), [](const Arg& a, const Arg& b) {
                                       return a.numbers == b.numbers && a.strings == b.strings;
                                   });
    size_t at = 0;
    while (at + 1 < times.size() && times[at + 1] <= when)
        ++at;
    if (!alike || when <= times.front() || at + 1 >= times.size()) {
        size_t nearest = 0;
        for (size_t k = 1; k < times.size(); ++k)
            if (std::fabs(times[k] - when) < std::fabs(times[nearest] - when))
                nearest = k;
        execute(samples[nearest]);
        return;
    }
    double span = times[at + 1] - times[at];
    double f = span > 0 ? (when - times[at]) / span : 0;
    Request mixed = samples[at];
    for (size_t k = 0; k < mixed.args.size(); ++k)
        for (size_t i = 0; i < mixed.args[k].numbers.size(); ++i)
            mixed.args[k].numbers[i] =
                samples[at].args[k].numbers[i] * (1 - f) + samples[at + 1].args[k].numbers[i] * f;
    execute(mixed);
}

void Interpreter::procedural(const Request& r) {
    requireWorld(r);
    std::string kind = stringArg(r, 0, "the procedural's kind");
    if (r.args.size() < 2 || !r.args[1].isText() || r.args[1].strings.empty())
        throw RibError(r.line, "Procedural needs its arguments as an array of strings");
    if (kind != "DelayedReadArchive") {
        noteOnce(r.line, "procedural:" + kind,
                 "Procedural " + inQuotes(kind) +
                     " is not run (only \"DelayedReadArchive\"); its geometry is missing");
        return;
    }
    // Read at once, in an attribute block of its own.
    Request archive{"DelayedReadArchive", r.line, {r.args[1]}};
    archive.args[0].kind = Arg::String;
    archive.args[0].strings.resize(1);
    push(Block::Attribute, r.line);
    readArchive(archive);
    pop(Block::Attribute, archive);
}

namespace {

// What a request inside an object does to the shapes it builds, for sharing one build among
// the object's instances.
enum class InObject { Shapes, Material, PerInstance };

InObject inObject(const std::string& name) {
    // Geometry, transformations relative to the instance, blocks, and attributes that only
    // shape the geometry.
    static const std::set<std::string> shapes = {"Sphere",
                                                 "Cylinder",
                                                 "Cone",
                                                 "Disk",
                                                 "Paraboloid",
                                                 "Hyperboloid",
                                                 "Torus",
                                                 "Polygon",
                                                 "GeneralPolygon",
                                                 "PointsPolygons",
                                                 "PointsGeneralPolygons",
                                                 "Patch",
                                                 "PatchMesh",
                                                 "NuPatch",
                                                 "TrimCurve",
                                                 "SubdivisionMesh",
                                                 "Points",
                                                 "Geometry",
                                                 "Translate",
                                                 "Rotate",
                                                 "Scale",
                                                 "ConcatTransform",
                                                 "Skew",
                                                 "AttributeBegin",
                                                 "AttributeEnd",
                                                 "TransformBegin",
                                                 "TransformEnd",
                                                 "Basis",
                                                 "Orientation",
                                                 "ReverseOrientation",
                                                 "GeometricApproximation",
                                                 "TextureCoordinates",
                                                 "Declare"};
    // Attributes of the material that do not depend on where the instance is.
    static const std::set<std::string> material = {"Color", "Opacity",     "Sides",
                                                   "Matte", "ShadingRate", "Attribute"};
    if (shapes.count(name))
        return InObject::Shapes;
    if (material.count(name))
        return InObject::Material;
    // Everything else (shaders bound in the instance's space, lights, curves facing the
    // camera, absolute transformations, levels of detail, nested instances, archives, solids,
    // motion) is run again for each instance.
    return InObject::PerInstance;
}

bool sameMatrix(const Mat4& a, const Mat4& b) {
    return a.m == b.m;
}
bool sameVector(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool sameMaterial(const Material& a, const Material& b) {
    return a.surface.shader == b.surface.shader && a.surface.name == b.surface.name &&
           sameMatrix(a.surface.cameraToShader, b.surface.cameraToShader) &&
           a.displacement == b.displacement && a.atmosphere == b.atmosphere &&
           a.interior == b.interior && a.exterior == b.exterior && sameVector(a.color, b.color) &&
           sameVector(a.opacity, b.opacity) && a.twoSided == b.twoSided && a.casts == b.casts &&
           a.matte == b.matte && a.lights == b.lights && a.identifier == b.identifier &&
           a.shadingRate == b.shadingRate;
}

bool sameBasis(const Basis& a, const Basis& b) {
    return a.step == b.step && std::equal(&a.m[0][0], &a.m[0][0] + 16, &b.m[0][0]);
}

// An instance's placement relative to the build: rays can be moved by it when it is affine,
// invertible and keeps handedness (mirrored instances flip their normals as built).
bool placeable(const Mat4& m) {
    for (double x : m.m)
        if (!std::isfinite(x))
            return false;
    if (std::fabs(m.at(0, 3)) > 1e-12 || std::fabs(m.at(1, 3)) > 1e-12 ||
        std::fabs(m.at(2, 3)) > 1e-12 || std::fabs(m.at(3, 3) - 1) > 1e-12)
        return false;
    return m.det3() > 1e-300;
}

// The most builds of one object a world keeps (each for another graphics state).
constexpr size_t kMaxObjectBuilds = 64;
// Objects of at most this many surfaces (triangles, quadrics, polygons) are copied into the
// world at each instance: they cost about as little memory as an instance and take less time
// than moving every ray into their space.
constexpr size_t kCopiedObject = 8;

} // namespace

bool Interpreter::sameShapes(const Attributes& a, const Attributes& b) {
    return a.reverse == b.reverse && a.trueDisplacement == b.trueDisplacement &&
           std::equal(a.st, a.st + 8, b.st) && a.detail == b.detail &&
           a.detailFrom == b.detailFrom && a.detailTo == b.detailTo && a.areaLight == b.areaLight &&
           a.flatness == b.flatness && sameBasis(a.ubasis, b.ubasis) &&
           sameBasis(a.vbasis, b.vbasis) && a.trim == b.trim;
}

void Interpreter::runObject(const Request& r, const std::string& handle,
                            const ObjectDefinition& object) {
    // The object is drawn with the current attributes; what it changes ends with it.
    Mat4 ctm = m_ctm;
    Attributes attr = m_attr;
    size_t depth = m_stack.size();
    ++m_instanceDepth;
    try {
        for (const auto& q : object.body)
            execute(q);
    } catch (const RibLimitError& e) {
        --m_instanceDepth;
        throw RibLimitError(r.line, e.what());
    } catch (const RibError& e) {
        --m_instanceDepth;
        throw RibError(r.line, "in object " + handle + " (defined on line " +
                                   std::to_string(e.line()) + "): " + e.what());
    }
    --m_instanceDepth;
    if (m_stack.size() != depth)
        throw RibError(r.line, "object " + handle + " leaves a block open");
    m_ctm = ctm;
    m_attr = attr;
    m_materialDirty = true;
}

bool Interpreter::instanceByReference(const Request& r, const std::string& handle) {
    std::shared_ptr<const ObjectDefinition> object = m_objects.at(handle);
    if (!object->byReference || m_motion.active || m_solid >= 0 || m_attr.areaLight >= 0 ||
        m_builder.buildingObject() || (m_attr.trueDisplacement && m_attr.material.displacement))
        return false;
    auto& builds = m_objectBuilds[handle];
    const ObjectBuild* build = nullptr;
    for (const auto& b : builds)
        if (b.definition == object && sameShapes(b.attr, m_attr) &&
            (object->inheritsMaterial || sameMaterial(b.attr.material, m_attr.material))) {
            build = &b;
            break;
        }
    Mat4 toCamera;
    bool placed = false;
    if (build) {
        if (build->copied)
            return false;
        toCamera = build->cameraToBuild * m_ctm;
        placed = !sameMatrix(toCamera, Mat4());
        if (placed && !placeable(toCamera))
            return false;
    } else {
        Mat4 inverse;
        if (builds.size() >= kMaxObjectBuilds || !finite(m_ctm) || !m_ctm.inverse(inverse) ||
            !finite(inverse))
            return false;
        // Built where this instance is: it needs no placement, the others are placed relative
        // to it.
        ObjectBuild b{object, nullptr, inverse, m_attr};
        m_builder.beginObject();
        try {
            runObject(r, handle, *object);
        } catch (...) {
            m_builder.abandonObject();
            throw;
        }
        b.copied = m_builder.objectElements() <= kCopiedObject;
        if (b.copied)
            m_builder.keepObjectInWorld();
        else
            b.shapes = m_builder.endObject(object->inheritsMaterial, m_threads);
        builds.push_back(std::move(b));
        if (builds.back().copied)
            return true;
        build = &builds.back();
    }
    if (!build->shapes)
        return true;
    if (m_builder.shapeCount() >= kMaxShapes)
        throw RibLimitError(m_line, "the frame holds more than " + std::to_string(kMaxShapes) +
                                        " primitives");
    chargeMemory(2 * sizeof(Shape) + sizeof(InstanceShape) + 3 * sizeof(BoundingBox) + 16);
    m_builder.addInstance(build->shapes, toCamera, placed,
                          object->inheritsMaterial ? material() : -1);
    return true;
}

void Interpreter::objectInstance(const Request& r) {
    requireWorld(r);
    std::string handle = handleOf(r, 0);
    auto it = m_objects.find(handle);
    if (it == m_objects.end())
        throw RibError(r.line, "ObjectInstance: no object with handle " + handle);
    if (m_instanceDepth >= 16)
        throw RibError(r.line, "ObjectInstance nested more than 16 deep");
    if (!instanceByReference(r, handle)) {
        // Held here: the body may redefine its own handle while it runs.
        std::shared_ptr<const ObjectDefinition> object = it->second;
        runObject(r, handle, *object);
    }
}

void Interpreter::addSweep(const Request& r, size_t paramsFrom,
                           const std::function<Vec3(double, double)>& surface,
                           const std::function<Vec3(double, double)>& inside) {
    requireWorld(r);
    params(r, paramsFrom);
    const int nu = 48, nv = 24;
    std::vector<Vec3> pts;
    ParamList normals;
    Param n;
    n.name = "N";
    std::vector<double> s, t;
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            double u = double(i) / nu, v = double(j) / nv, h = 1e-4;
            Vec3 p = surface(u, v);
            Vec3 du = surface(std::min(u + h, 1.0), v) - surface(std::max(u - h, 0.0), v);
            Vec3 dv = surface(u, std::min(v + h, 1.0)) - surface(u, std::max(v - h, 0.0));
            Vec3 nn = cross(du, dv);
            Vec3 away = p - inside(u, v);
            if (length(nn) == 0)
                nn = length(away) > 0 ? away : Vec3{0, 0, -1};
            if (dot(nn, away) < 0)
                nn = -nn;
            nn = normalize(nn);
            pts.push_back(p);
            n.numbers.insert(n.numbers.end(), {nn.x, nn.y, nn.z});
            s.push_back(u);
            t.push_back(v);
        }
    normals.items.push_back(n);
    std::vector<int> tris;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            int a = j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
            tris.insert(tris.end(), {a, b, d, a, d, c});
        }
    addTriangles(pts, tris, normals, s, t);
}

void Interpreter::lightSource(const Request& r) {
    // A light given in a frame before WorldBegin shines in the world that follows.
    std::string name = stringArg(r, 0, "the light shader");
    std::string handle = handleOf(r, 1);
    ParamList pl = params(r, 2);
    Light l;
    l.name = name;
    l.shader = instantiate(r, "light", name, pl);
    l.shadows = m_attr.shadowsOn;
    if (l.shader)
        const_cast<ShaderInstance&>(*l.shader).shadows = l.shadows;
    int index = m_builder.addLight(l);
    m_lightHandles[handle] = index;
    m_attr.material.lights.push_back(index);
    m_materialDirty = true;
}

std::shared_ptr<const ShaderInstance> Interpreter::defaultSurface(const Request& r) {
    if (!m_defaultSurface)
        m_defaultSurface = instantiate(r, "surface", "defaultsurface", {});
    return m_defaultSurface;
}

std::shared_ptr<const ShaderInstance> Interpreter::instantiate(const Request& r,
                                                               const std::string& kind,
                                                               const std::string& name,
                                                               const ParamList& pl) {
    std::string error;
    auto shader = m_library.find(name, error);
    if (!shader) {
        noteOnce(r.line, "shader:" + name,
                 kind + " shader " + inQuotes(name) + " cannot be used: " + error +
                     (kind == "surface" ? "; drawn with defaultsurface" : "; it has no effect"));
        return nullptr;
    }
    if (shader->info.type != kind) {
        noteOnce(r.line, "shader:" + name,
                 inQuotes(name) + " is a " + shader->info.type + " shader, not a " + kind +
                     " shader; it has no effect");
        return nullptr;
    }
    auto inst = std::make_shared<ShaderInstance>(
        bindShader(shader, pl, m_ctm, m_worldToCamera,
                   [&](const std::string& text) { noteOnce(r.line, "bind:" + text, text); }));
    return inst;
}

void Interpreter::endWorld(const Request& r) {
    if (m_solid >= 0)
        throw RibError(r.line, "SolidBegin on line " + std::to_string(m_solidLines.back()) +
                                   " is never closed");
    size_t lightsBefore = m_stack.empty() ? 0 : m_stack.back().lights;
    pop(Block::World, r);
    m_inWorld = false;
    m_objectBuilds.clear(); // built in this world's camera space, with its materials
    // The lights given before WorldBegin stay for the next world of the frame.
    Scene scene = m_builder.finishWorld(lightsBefore);
    dropLightsFrom(lightsBefore);
    scene.camera = m_camera;
    scene.time = std::isnan(m_motionTime) ? m_camera.shutterOpen : m_motionTime;
    scene.worldToCamera = m_worldToCamera;
    for (const auto& [name, m] : m_coordinateSystems)
        scene.coordinateSystems[name] = m;
    scene.displays = m_displays;
    if (scene.displays.empty()) {
        DisplayRequest d;
        d.name = "ri.tif";
        d.type = "file";
        d.mode = "rgba";
        scene.displays.push_back(d);
    }
    collectOutputs(scene, r.line);
    scene.frameNumber = m_frameNumber;
    scene.imager = m_imager;
    scene.moving = m_sceneMoves;
    m_sceneMoves = false;
    scene.searchPaths = m_searchPaths;
    scene.line = r.line;
    scene.geometryBytes = m_sceneBytes;
    ++m_frames;
    if (m_onFrame)
        m_onFrame(scene);
}

bool Interpreter::namedOutput(DisplayRequest& d) const {
    // The shader globals a surface has at every point, by their sizes.
    static const char* triples[] = {"P",    "N",  "Ng", "I",  "E", "dPdu",
                                    "dPdv", "Cs", "Os", "Ci", "Oi"};
    static const char* singles[] = {"u", "v", "du", "dv", "s", "t", "alpha"};
    std::string name, type;
    if (d.mode.find_first_of(" \t") != std::string::npos) {
        try {
            type = parseDeclaration(d.mode, 0, &name).type;
        } catch (const RibError&) {
            return false;
        }
    } else {
        name = d.mode;
        for (const char* g : triples)
            if (name == g)
                type = "color";
        for (const char* g : singles)
            if (name == g)
                type = "float";
        if (auto it = m_declarations.find(name);
            type.empty() && it != m_declarations.end() && it->second.arraySize == 1)
            type = it->second.type;
    }
    int components = type == "float" ? 1
                     : type == "color" || type == "point" || type == "vector" || type == "normal"
                         ? 3
                         : 0;
    if (components == 0 || name.empty())
        return false;
    d.outputName = name;
    d.outputComponents = components;
    return true;
}

void Interpreter::collectOutputs(Scene& scene, int line) {
    int channels = 0;
    for (auto& d : scene.displays) {
        if (d.outputName.empty() || d.kind == DisplayKind::Framebuffer)
            continue;
        auto it = std::find_if(scene.outputs.begin(), scene.outputs.end(),
                               [&](const OutputVariable& o) { return o.name == d.outputName; });
        if (it == scene.outputs.end()) {
            if (channels + d.outputComponents > kMaxOutputChannels) {
                noteOnce(line, "outputs:" + d.outputName,
                         "more than " + std::to_string(kMaxOutputChannels) +
                             " channels of named outputs; " + inQuotes(d.name) +
                             " gets rgba instead of " + inQuotes(d.outputName));
                d.outputName.clear();
                d.color = d.alpha = true;
                continue;
            }
            scene.outputs.push_back({d.outputName, d.outputComponents, channels});
            channels += d.outputComponents;
            it = scene.outputs.end() - 1;
        }
        d.output = static_cast<int>(it - scene.outputs.begin());
    }
}

void Interpreter::noMore(const Request& r, size_t used) const {
    if (used < r.args.size())
        throw RibError(r.args[used].line, r.name + " takes no further values");
}

// Frames, the world, blocks and declarations.
void Interpreter::onDeclare(const Request& r, const std::vector<double>&) {
    std::string name = stringArg(r, 0, "the name");
    std::string decl = stringArg(r, 1, "the declaration");
    noMore(r, 2);
    if (name.empty() || name.find_first_of(" \t") != std::string::npos)
        throw RibError(r.line, "Declare: bad parameter name " + inQuotes(name));
    try {
        m_declarations[name] = parseDeclaration(decl, r.line, nullptr);
    } catch (const UnknownTypeError& e) {
        m_declarations.erase(name);
        noteOnce(r.line, std::string("type:") + e.what(),
                 std::string(e.what()) + "; " + inQuotes(name) + " is ignored");
    }
}

void Interpreter::onFrameBegin(const Request& r, const std::vector<double>&) {
    if (m_inWorld)
        throw RibError(r.line, "FrameBegin inside WorldBegin/WorldEnd");
    if (!r.args.empty() && r.args[0].kind == Arg::Number)
        m_frameNumber = static_cast<int>(std::clamp(r.args[0].numbers[0], -1e9, 1e9));
    push(Block::Frame, r.line);
}

void Interpreter::onFrameEnd(const Request& r, const std::vector<double>&) {
    pop(Block::Frame, r);
}

void Interpreter::onAttributeBegin(const Request& r, const std::vector<double>&) {
    push(Block::Attribute, r.line);
}

void Interpreter::onTransformBegin(const Request& r, const std::vector<double>&) {
    push(Block::Transform, r.line);
}

void Interpreter::onWorldBegin(const Request& r, const std::vector<double>&) {
    if (m_inWorld)
        throw RibError(r.line, "WorldBegin inside another WorldBegin");
    push(Block::World, r.line);
    m_inWorld = true;
    m_worldToCamera = m_ctm;
    if (!m_attr.material.surface.shader) {
        m_attr.material.surface.shader = defaultSurface(r);
        m_materialDirty = true;
    }
    m_coordinateSystems["world"] = m_ctm;
    m_builder.beginWorld();
    m_objectBuilds.clear();
    m_sceneBytes = 0;
    m_replayed = 0;
    m_materialDirty = true;
}

void Interpreter::onWorldEnd(const Request& r, const std::vector<double>&) {
    if (!m_inWorld)
        throw RibError(r.line, "WorldEnd without WorldBegin");
    endWorld(r);
}

void Interpreter::onAttributeEnd(const Request& r, const std::vector<double>&) {
    pop(Block::Attribute, r);
}

void Interpreter::onTransformEnd(const Request& r, const std::vector<double>&) {
    pop(Block::Transform, r);
}

void Interpreter::onSolidBegin(const Request& r, const std::vector<double>&) {
    requireWorld(r);
    std::string op = stringArg(r, 0, "the operation");
    static const std::pair<const char*, SolidNode::Op> ops[] = {
        {"primitive", SolidNode::Primitive},
        {"union", SolidNode::Union},
        {"intersection", SolidNode::Intersection},
        {"difference", SolidNode::Difference}};
    SolidNode node;
    node.parent = m_solid;
    bool known = false;
    for (const auto& [name, o] : ops)
        if (op == name) {
            node.op = o;
            known = true;
        }
    if (!known)
        throw RibError(r.line, "SolidBegin: \"" + op +
                                   "\" is not primitive, union, intersection or difference");
    if (m_solid >= 0 && m_builder.solid(m_solid).op == SolidNode::Primitive)
        throw RibError(r.line, "SolidBegin inside a primitive solid");
    m_solid = m_builder.addSolid(node);
    m_solidLines.push_back(r.line);
}

void Interpreter::onSolidEnd(const Request& r, const std::vector<double>&) {
    if (m_solid < 0)
        throw RibError(r.line, "SolidEnd without SolidBegin");
    m_solid = m_builder.solid(m_solid).parent;
    m_solidLines.pop_back();
}

// Geometry.
void Interpreter::onHyperboloid(const Request& r, const std::vector<double>&) {
    size_t k = 0;
    auto v = numbers(r, k, 7, "point1 point2 thetamax");
    if (v[2] != v[5]) {
        addQuadric(Quadric::Hyperboloid, r);
        return;
    }
    // A line at one height sweeps a flat ring: drawn as a fine grid.
    double theta = radians(std::clamp(v[6], -360.0, 360.0));
    addSweep(
        r, k,
        [&](double a, double b) {
            Vec3 p{v[0] + (v[3] - v[0]) * b, v[1] + (v[4] - v[1]) * b, v[2] + (v[5] - v[2]) * b};
            double c = std::cos(a * theta), sn = std::sin(a * theta);
            return Vec3{p.x * c - p.y * sn, p.x * sn + p.y * c, p.z};
        },
        [&](double, double) {
            return Vec3{0, 0, v[2] - 1};
        });
}

void Interpreter::onGeneralPolygon(const Request& r, const std::vector<double>&) {
    generalPolygons(r, false);
}

void Interpreter::onPointsGeneralPolygons(const Request& r, const std::vector<double>&) {
    generalPolygons(r, true);
}

void Interpreter::onGeometricApproximation(const Request& r, const std::vector<double>&) {
    // "flatness": how far in pixels facets of curved patches may stray from the surface.
    if (r.args.size() >= 2 && r.args[0].kind == Arg::String && r.args[1].isNumeric() &&
        !r.args[1].numbers.empty() && r.args[0].strings[0] == "flatness" &&
        r.args[1].numbers[0] > 0)
        m_attr.flatness = r.args[1].numbers[0];
}

void Interpreter::onObjectBegin(const Request& r, const std::vector<double>&) {
    if (m_inObject)
        throw RibError(r.line, "ObjectBegin inside the object begun on line " +
                                   std::to_string(m_objectLine));
    m_objectHandle = handleOf(r, 0);
    m_objectLine = r.line;
    m_inObject = true;
}

void Interpreter::onObjectEnd(const Request& r, const std::vector<double>&) {
    if (!m_inObject)
        throw RibError(r.line, "ObjectEnd without ObjectBegin");
    auto object = std::make_shared<ObjectDefinition>();
    object->body = std::move(m_objectBody);
    m_objectBody.clear();
    object->byReference = true;
    object->inheritsMaterial = true;
    for (const Request& q : object->body) {
        InObject kind = inObject(q.name);
        object->byReference = object->byReference && kind != InObject::PerInstance;
        object->inheritsMaterial = object->inheritsMaterial && kind == InObject::Shapes;
    }
    m_objects[m_objectHandle] = std::move(object);
    m_objectBuilds.erase(m_objectHandle);
    m_inObject = false;
}

void Interpreter::onMotionBegin(const Request& r, const std::vector<double>&) {
    if (m_motion.active)
        throw RibError(r.line, "MotionBegin inside the motion block of line " +
                                   std::to_string(m_motion.line));
    if (r.args.empty() || !r.args[0].isNumeric() || r.args[0].numbers.empty())
        throw RibError(r.line, "MotionBegin needs the times of its samples");
    m_motion = Motion();
    m_motion.active = true;
    m_motion.line = r.line;
    m_motion.times = r.args[0].numbers;
}

void Interpreter::onMotionEnd(const Request& r, const std::vector<double>&) {
    if (!m_motion.active)
        throw RibError(r.line, "MotionEnd without MotionBegin");
    m_motion.active = false;
    endMotion(r);
}

void Interpreter::execute(const Request& r) {
    m_line = r.line;
    ++m_requestCount;
    if (m_instanceDepth > 0 || !m_archives.empty()) {
        if (++m_replayed > kMaxReplayed)
            throw RibLimitError(r.line, "the frame runs more than " + std::to_string(kMaxReplayed) +
                                            " requests from objects and archives (nested "
                                            "ObjectInstance or ReadArchive); stopped");
        if (++m_replayedInFile > m_fileRequestLimit)
            throw RibLimitError(r.line, "the file runs more than " +
                                            std::to_string(m_fileRequestLimit) +
                                            " requests from objects and archives over all its "
                                            "frames; stopped");
    }
    const RequestEntry* entry = findRequest(r.name);
    const Stage stage = entry ? entry->stage : Stage::Scene;
    if (stage == Stage::Accepted)
        return;
    if (stage == Stage::Early && !m_inObject) {
        (this->*entry->handler)(r, {});
        return;
    }
    if (m_inObject && stage != Stage::Object) {
        // Recorded now, run at each ObjectInstance.
        m_objectBody.push_back(r);
        return;
    }
    if (stage == Stage::Object || stage == Stage::Motion) {
        (this->*entry->handler)(r, {});
        return;
    }
    if (m_motion.active) {
        // The samples are gathered and drawn at MotionEnd.
        m_motion.samples.push_back(r);
        return;
    }
    if (!entry) {
        // Once per file: an archive that uses it is named too.
        noteOnce(r.line,
                 "request:" + r.name +
                     (m_archives.empty() ? std::string() : "\n" + m_archives.back().name),
                 "unknown request " + r.name + " skipped");
        return;
    }
    if (m_inWorld && entry->cameraOption) {
        // Camera and image options are frozen at WorldBegin.
        noteOnce(r.line, "inworld:" + r.name, r.name + " inside WorldBegin/WorldEnd is ignored");
        return;
    }
    try {
        std::vector<double> v;
        size_t used = 0;
        if (entry->numbers > 0)
            v = numbers(r, used, entry->numbers, entry->what);
        if (entry->exact)
            noMore(r, used);
        (this->*entry->handler)(r, v);
    } catch (const RibValueError& e) {
        note(e.line(), std::string(e.what()) + "; the request is skipped");
    }
}

} // namespace lumenfold::rib
