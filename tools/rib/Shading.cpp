#include "Shading.h"

#include "Builtins.h"
#include "FileIo.h"
#include "PointCloud.h"
#include "Report.h"
#include "SlcFile.h"
#include "TextureFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace lumenfold::rib {

namespace {

// The points of each area light a pixel's samples take together (at most 16 a sample).
constexpr size_t kAreaLightPointsPerPixel = 48;

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void toFloats(const Mat4& m, float out[16]) {
    for (int k = 0; k < 16; ++k)
        out[k] = static_cast<float>(m.m[static_cast<size_t>(k)]);
}

Vec3 get3(const sl::Exec& x, int slot, int lane) {
    return {x.f(slot, lane), x.f(slot + 1, lane), x.f(slot + 2, lane)};
}
void set3(sl::Exec& x, int slot, int lane, Vec3 v) {
    x.f(slot, lane) = static_cast<float>(v.x);
    x.f(slot + 1, lane) = static_cast<float>(v.y);
    x.f(slot + 2, lane) = static_cast<float>(v.z);
}

std::mutex g_printMutex;

} // namespace

// The library.

std::string ShaderLibrary::standardFolder() {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/') + 1) + "shaders";
        if (isFolder(dir))
            return dir;
    }
#ifdef LUMENFOLD_STANDARD_SHADERS
    return LUMENFOLD_STANDARD_SHADERS;
#else
    return {};
#endif
}

void ShaderLibrary::setSearchPath(const std::string& path) {
    std::string out;
    for (const auto& dir : sl::splitSearchPath(path)) {
        std::string d = dir == "&" ? m_path : dir == "@" ? standardFolder() : dir;
        if (!d.empty())
            out += (out.empty() ? "" : ":") + d;
    }
    m_path = out;
}

std::shared_ptr<const LoadedShader> ShaderLibrary::find(const std::string& name,
                                                        std::string& error) {
    auto it = m_cache.find(name);
    if (it != m_cache.end())
        return it->second;
    std::vector<std::string> candidates;
    std::string file = sl::compiledShaderFileName(name);
    if (name.find('/') != std::string::npos) {
        candidates.push_back(file);
    } else {
        for (const auto& dir : sl::splitSearchPath(m_path))
            candidates.push_back(dir + "/" + file);
        std::string standard = standardFolder();
        if (!standard.empty())
            candidates.push_back(standard + "/" + file);
    }
    for (const auto& path : candidates) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string text, why;
        if (!toolio::readFile(path, text, why)) {
            error = path + ": " + why;
            return nullptr;
        }
        auto shader = std::make_shared<LoadedShader>();
        shader->path = path;
        try {
            sl::CompiledShader c = sl::readCompiledShader(text);
            if (c.program.empty()) {
                error = path + " holds no code (an older slc wrote it); compile the shader again";
                return nullptr;
            }
            shader->info = std::move(c.info);
            shader->program = std::move(c.program);
            shader->match = std::move(c.match);
        } catch (const sl::SourceError& e) {
            error = path + ":" + std::to_string(e.line()) + ": " + e.what();
            return nullptr;
        }
        m_cache[name] = shader;
        return shader;
    }
    error = "no " + file + " on the shader path";
    return nullptr;
}

// Binding.

ShaderInstance bindShader(std::shared_ptr<const LoadedShader> shader, const ParamList& params,
                          const Mat4& shaderToCamera, const Mat4& worldToCamera,
                          const std::function<void(const std::string&)>& note) {
    ShaderInstance inst;
    inst.shaderToCamera = shaderToCamera;
    if (!shaderToCamera.inverse(inst.cameraToShader))
        inst.cameraToShader = Mat4();
    const auto& info = shader->info;
    const std::string& sname = info.name;
    inst.values.numbers.resize(info.params.size());
    inst.values.strings.resize(info.params.size());
    // Points, vectors and normals given in a space come into the current (camera) space.
    auto place = [&](const sl::ShaderParam& p, std::vector<double>& nums,
                     const std::string& space) {
        Mat4 m;
        if (space == "shader" || space == "object")
            m = shaderToCamera;
        else if (space == "world")
            m = worldToCamera;
        else
            return;
        Mat4 inv;
        if (!m.inverse(inv))
            inv = Mat4();
        for (size_t k = 0; k + 2 < nums.size(); k += 3) {
            Vec3 v{nums[k], nums[k + 1], nums[k + 2]};
            Vec3 r = p.type == "point"    ? m.point(v)
                     : p.type == "vector" ? m.vector(v)
                                          : normalize(inv.normalByInverse(v));
            nums[k] = r.x;
            nums[k + 1] = r.y;
            nums[k + 2] = r.z;
        }
    };
    auto isSpatial = [](const std::string& t) {
        return t == "point" || t == "vector" || t == "normal";
    };
    std::vector<std::vector<double>> nums(info.params.size());
    for (size_t k = 0; k < info.params.size(); ++k) {
        const auto& p = info.params[k];
        nums[k] = p.numbers;
        if (isSpatial(p.type))
            place(p, nums[k], p.space);
        inst.values.strings[k] = p.strings;
    }
    for (const auto& given : params.items) {
        size_t k = 0;
        while (k < info.params.size() && info.params[k].name != given.name)
            ++k;
        if (k == info.params.size()) {
            note("shader \"" + sname + "\" has no parameter \"" + given.name + "\"; ignored");
            continue;
        }
        const auto& p = info.params[k];
        size_t elements = p.arraySize < 0 ? 1 : static_cast<size_t>(p.arraySize);
        if (p.type == "string") {
            if (given.strings.size() != elements) {
                note("parameter \"" + given.name + "\" of shader \"" + sname + "\" needs " +
                     std::to_string(elements) + " string(s); ignored");
                continue;
            }
            inst.values.strings[k] = given.strings;
            continue;
        }
        size_t comps = static_cast<size_t>(sl::componentCount(p.type));
        std::vector<double> v = given.numbers;
        bool declaredScalar = given.type == "float" && comps > 1;
        if (v.size() == elements && comps > 1 && (declaredScalar || given.type.empty())) {
            // A float where a colour or point is wanted fills every component.
            std::vector<double> filled;
            for (double x : v)
                for (size_t c = 0; c < comps; ++c)
                    filled.push_back(p.type == "matrix" ? (c % 5 == 0 ? x : 0.0) : x);
            v = filled;
        }
        if (!given.strings.empty() || v.size() != elements * comps) {
            note("parameter \"" + given.name + "\" of shader \"" + sname + "\" is " +
                 (p.arraySize < 0 ? p.type : p.type + "[" + std::to_string(p.arraySize) + "]") +
                 "; the value given does not fit and is ignored");
            continue;
        }
        if (isSpatial(p.type))
            place(p, v, "shader");
        nums[k] = v;
    }
    for (size_t k = 0; k < nums.size(); ++k)
        for (double x : nums[k])
            inst.values.numbers[k].push_back(static_cast<float>(x));
    inst.shader = std::move(shader);
    return inst;
}

// Textures.

TextureCache& TextureCache::instance() {
    static TextureCache cache;
    return cache;
}

void TextureCache::setNoteHandler(std::function<void(const std::string&)> note) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_note = std::move(note);
}

const TextureCache::Texture* TextureCache::get(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_textures.find(name);
    if (it != m_textures.end())
        return it->second.get();
    std::unique_ptr<Texture> tex;
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    struct stat st {};
    TIFF* tif = ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? TIFFOpen(name.c_str(), "r")
                                                                      : nullptr;
    if (tif) {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        if (w > 0 && h > 0 && static_cast<double>(w) * h <= 64.0 * 1024 * 1024) {
            std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
            if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
                tex = std::make_unique<Texture>();
                tex->width = static_cast<int>(w);
                tex->height = static_cast<int>(h);
                uint16_t spp = 4;
                TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
                tex->channels = spp; // as the file has them; texels always hold RGBA
                char* format = nullptr;
                tex->cubeFaces = TIFFGetField(tif, TIFFTAG_PIXAR_TEXTUREFORMAT, &format) &&
                                 format && std::string(format) == kCubeFaceFormat &&
                                 w % 3 == 0 && h % 2 == 0;
                tex->texels.resize(raster.size() * 4);
                for (size_t k = 0; k < raster.size(); ++k) {
                    uint32_t p = raster[k];
                    tex->texels[4 * k] = static_cast<float>(TIFFGetR(p)) / 255.0f;
                    tex->texels[4 * k + 1] = static_cast<float>(TIFFGetG(p)) / 255.0f;
                    tex->texels[4 * k + 2] = static_cast<float>(TIFFGetB(p)) / 255.0f;
                    tex->texels[4 * k + 3] = static_cast<float>(TIFFGetA(p)) / 255.0f;
                }
            }
        }
        TIFFClose(tif);
    }
    if (!tex && m_note)
        m_note("texture \"" + name + "\" cannot be read as a TIFF image; it shows black");
    const Texture* out = tex.get();
    m_textures[name] = std::move(tex);
    return out;
}

const TextureCache::ShadowMap* TextureCache::shadowMap(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_shadowMaps.find(name);
    if (it != m_shadowMaps.end())
        return it->second.get();
    std::unique_ptr<ShadowMap> map;
    ReadPicture in;
    std::string error;
    if (!readTiff(name, in, error)) {
        error = "shadow map " + error;
    } else if (!in.depth || !in.haveMatrices) {
        error = "shadow map \"" + name +
                "\" is not a depth map with its camera (write it with the display mode \"z\")";
    } else {
        map = std::make_unique<ShadowMap>();
        map->width = in.image.width;
        map->height = in.image.height;
        map->depth = std::move(in.image.z);
        for (size_t k = 0; k < 16; ++k) {
            map->worldToCamera.m[k] = in.worldToCamera[k];
            map->worldToScreen.m[k] = in.worldToScreen[k];
        }
    }
    if (!map && m_note)
        m_note(error + "; it casts no shadow");
    const ShadowMap* out = map.get();
    m_shadowMaps[name] = std::move(map);
    return out;
}

// Shading.

ShadingContext::ShadingContext(const Scene& scene, RayServices rays, bool shadows)
    : m_scene(scene)
    , m_rays(std::move(rays))
    , m_shadows(shadows) {
    if (!scene.worldToCamera.inverse(m_cameraToWorld))
        m_cameraToWorld = Mat4();
    // camera to screen: x and y divided by depth (perspective) or kept (orthographic)
    const Camera& c = scene.camera;
    Mat4 s;
    if (c.perspective) {
        double t = std::tan(c.fov * 3.14159265358979323846 / 360);
        s.at(0, 0) = 1 / t;
        s.at(1, 1) = 1 / t;
        double n = std::max(c.nearClip, 1e-6), f = std::min(c.farClip, 1e30);
        s.at(2, 2) = f / (f - n);
        s.at(3, 2) = -f * n / (f - n);
        s.at(2, 3) = 1;
        s.at(3, 3) = 0;
    }
    m_cameraToScreen = s;
    // Each light's __category parameter, looked up once rather than at every light run.
    m_lightCategories.assign(scene.lights.size(), nullptr);
    for (size_t li = 0; li < scene.lights.size(); ++li) {
        const ShaderInstance* shader = scene.lights[li].shader.get();
        if (!shader)
            continue;
        const auto& params = shader->shader->info.params;
        for (size_t k = 0; k < params.size(); ++k)
            if (params[k].name == "__category" && params[k].type == "string" &&
                k < shader->values.strings.size() && !shader->values.strings[k].empty())
                m_lightCategories[li] = &shader->values.strings[k][0];
    }
}

// What bake() and bake3d() wrote reaches the files when a thread's shading ends.
ShadingContext::~ShadingContext() {
    sl::PointCloudFiles::instance().flush();
}

void ShadingContext::beginBand() {
    for (auto& [key, x] : m_machines)
        x->restartRandom();
}

sl::Exec& ShadingContext::machine(const ShaderInstance& s, int lanes) {
    // The machine asked for is the one that runs next: its shader space is "shader".
    m_running = &s;
    // Traced rays shade again while a run waits for them: one machine per depth.
    int depth = m_point ? m_point->depth : 0;
    auto& slot = m_machines[{&s, lanes * 16 + std::min(depth, 15)}];
    if (!slot) {
        slot = std::make_unique<sl::Exec>(s.shader->program, s.shader->match, s.shader->info.name,
                                          lanes);
        slot->setParams(&s.values);
    }
    return *slot;
}

bool ShadingContext::spaceToCamera(std::string_view space, Mat4& m) const {
    if (space == "current" || space == "camera" || space.empty()) {
        m = Mat4();
        return true;
    }
    if (space == "world") {
        m = m_scene.worldToCamera;
        return true;
    }
    if (space == "object" || space == "shader") {
        if (space == "object" && m_point && m_point->hit.primitive >= 0 &&
            m_scene.objectToCamera(m_point->hit, m))
            return true;
        if (m_running) {
            m = m_running->shaderToCamera;
            return true;
        }
        m = Mat4();
        return true;
    }
    const Camera& c = m_scene.camera;
    if (space == "screen" || space == "NDC" || space == "raster") {
        Mat4 inv;
        if (!m_cameraToScreen.inverse(inv))
            return false;
        if (space == "screen") {
            m = inv;
            return true;
        }
        // NDC: the screen window mapped to 0..1 with y down; raster: NDC times the resolution.
        double aspect =
            c.frameAspect > 0 ? c.frameAspect : double(c.width) * c.pixelAspect / double(c.height);
        double l = -std::max(aspect, 1.0), r = -l, b = -std::max(1 / aspect, 1.0), t = -b;
        if (c.haveScreenWindow) {
            l = c.screen[0];
            r = c.screen[1];
            b = c.screen[2];
            t = c.screen[3];
        }
        Mat4 ndc = Mat4::scale(1 / (r - l), -1 / (t - b), 1) *
                   Mat4::translate(-l / (r - l), t / (t - b), 0);
        if (space == "raster")
            ndc = ndc * Mat4::scale(c.width, c.height, 1);
        Mat4 back;
        if (!ndc.inverse(back))
            return false;
        m = back * inv;
        return true;
    }
    auto it = m_scene.coordinateSystems.find(std::string(space));
    if (it == m_scene.coordinateSystems.end())
        return false;
    m = it->second;
    return true;
}

bool ShadingContext::spaceMatrix(std::string_view from, std::string_view to, float out[16]) {
    // Shaders ask for the same few spaces at every point: the last answers are kept, for the
    // same shader space (object space changes with the primitive).
    const void* owner = m_running;
    int primitive = m_point ? m_point->hit.primitive : -1;
    int part = m_point ? m_point->hit.part : -1;
    for (auto& c : m_spaceCache)
        if (c.owner == owner && c.primitive == primitive && c.part == part && c.from == from &&
            c.to == to) {
            std::copy(c.m, c.m + 16, out);
            return c.ok;
        }
    SpaceCacheEntry entry;
    entry.owner = owner;
    entry.primitive = primitive;
    entry.part = part;
    entry.from = std::string(from);
    entry.to = std::string(to);
    entry.ok = computeSpaceMatrix(from, to, entry.m);
    std::copy(entry.m, entry.m + 16, out);
    if (m_spaceCache.size() >= 8)
        m_spaceCache.erase(m_spaceCache.begin());
    m_spaceCache.push_back(std::move(entry));
    return m_spaceCache.back().ok;
}

bool ShadingContext::computeSpaceMatrix(std::string_view from, std::string_view to, float out[16]) {
    for (int k = 0; k < 16; ++k)
        out[k] = k % 5 == 0 ? 1.0f : 0.0f;
    Mat4 a, b, binv;
    if (!spaceToCamera(from, a) || !spaceToCamera(to, b) || !b.inverse(binv))
        return false;
    toFloats(a * binv, out);
    return true;
}

void ShadingContext::setPointGlobals(sl::Exec& x, const ShadingPoint& point, const Vec3* P,
                                     const Vec3* N, const double* s, const double* t, int lanes) {
    const Material& m = *m_material;
    Vec3 E = point.ray.o;
    // Colour and opacity given with the primitive replace the attributes.
    Vec3 Cs = m.color, Os = m.opacity;
    // Ng: a triangle's own normal when its corners carry normals of their own, else N.
    bool faceNormal = false;
    if (point.hit.primitive >= 0) {
        const Shape& shape = m_scene.shapeOf(point.hit);
        faceNormal = shape.as<TriangleMesh>() && length(point.hit.ng) > 0;
        if (double v[3]; shape.variables && shape.variable(point.hit, "Cs", v, 3))
            Cs = {v[0], v[1], v[2]};
        if (double v[3]; shape.variables && shape.variable(point.hit, "Os", v, 3))
            Os = {v[0], v[1], v[2]};
    }
    double du = lanes == 3 && std::fabs(s[1] - s[0]) > 1e-12 ? s[1] - s[0] : 1;
    double dv = lanes == 3 && std::fabs(t[2] - t[0]) > 1e-12 ? t[2] - t[0] : 1;
    for (int l = 0; l < x.lanes(); ++l) {
        int k = std::min(l, lanes - 1);
        set3(x, sl::global::P, l, P[k]);
        set3(x, sl::global::Ps, l, P[k]);
        set3(x, sl::global::N, l, N[k]);
        set3(x, sl::global::Ng, l, faceNormal ? point.hit.ng : N[k]);
        set3(x, sl::global::I, l, P[k] - E);
        set3(x, sl::global::E, l, E);
        set3(x, sl::global::Cs, l, Cs);
        set3(x, sl::global::Os, l, Os);
        // A shader that sets only Ci is opaque as Os says; one that sets nothing shows Cs.
        set3(x, sl::global::Ci, l, Cs);
        set3(x, sl::global::Oi, l, Os);
        set3(x, sl::global::L, l, {});
        set3(x, sl::global::Cl, l, {});
        x.f(sl::global::s, l) = static_cast<float>(s[k]);
        x.f(sl::global::t, l) = static_cast<float>(t[k]);
        x.f(sl::global::u, l) = static_cast<float>(s[k]);
        x.f(sl::global::v, l) = static_cast<float>(t[k]);
        x.f(sl::global::du, l) = static_cast<float>(du);
        x.f(sl::global::dv, l) = static_cast<float>(dv);
        x.f(sl::global::ncomps, l) = 3;
        x.f(sl::global::time, l) = static_cast<float>(m_scene.time);
        Vec3 dPdu, dPdv;
        if (lanes == 3) {
            dPdu = (P[1] - P[0]) * (1 / du);
            dPdv = (P[2] - P[0]) * (1 / dv);
        } else {
            Vec3 a = std::fabs(N[0].x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            dPdu = normalize(cross(a, N[0]));
            dPdv = cross(N[0], dPdu);
        }
        set3(x, sl::global::dPdu, l, dPdu);
        set3(x, sl::global::dPdv, l, dPdv);
    }
}

// Primitive variables named like a parameter of the shader replace its value at the hit.
void ShadingContext::bindVariables(sl::Exec& x, const ShaderInstance& s, const Shape& shape,
                                   const Hit& hit) {
    const auto& params = s.shader->info.params;
    for (size_t k = 0; k < params.size(); ++k) {
        const auto& p = params[k];
        if (p.arraySize >= 0 || p.type == "string" || p.type == "matrix")
            continue;
        int n = sl::componentCount(p.type);
        double v[3];
        if (!shape.variable(hit, p.name, v, n))
            continue;
        int slot = s.shader->program.paramSlots[k];
        x.touchParams();
        for (int l = 0; l < x.lanes(); ++l)
            for (int c = 0; c < n; ++c)
                x.f(slot + c, l) = static_cast<float>(v[c]);
    }
}

std::vector<int> ShadingContext::outputSlots(const ShaderInstance& surface) const {
    static const std::pair<const char*, int> globals[] = {
        {"P", sl::global::P},         {"N", sl::global::N},       {"Ng", sl::global::Ng},
        {"I", sl::global::I},         {"E", sl::global::E},       {"dPdu", sl::global::dPdu},
        {"dPdv", sl::global::dPdv},   {"Cs", sl::global::Cs},     {"Os", sl::global::Os},
        {"u", sl::global::u},         {"v", sl::global::v},       {"du", sl::global::du},
        {"dv", sl::global::dv},       {"s", sl::global::s},       {"t", sl::global::t},
        {"alpha", sl::global::alpha}};
    std::vector<int> slots;
    for (const OutputVariable& o : m_scene.outputs) {
        int n = o.components;
        int slot = kNoOutputSlot;
        if (o.name == "Ci" || o.name == "Oi") {
            slots.push_back(o.name == "Ci" ? kCiSlot : kOiSlot);
            continue;
        }
        const auto& info = surface.shader->info.params;
        for (size_t k = 0; k < info.size() && slot == kNoOutputSlot; ++k) {
            const auto& p = info[k];
            if (p.name != o.name || p.arraySize >= 0 || p.type == "string" ||
                p.type == "matrix" || sl::componentCount(p.type) != n)
                continue;
            slot = surface.shader->program.paramSlots[k];
        }
        for (const auto& [name, global] : globals)
            if (slot == kNoOutputSlot && o.name == name)
                slot = global;
        slots.push_back(slot);
    }
    return slots;
}

void ShadingContext::namedOutputs(const sl::Exec* surface, const Hit& hit, const Material& m,
                                  Vec3 Ci, Vec3 Oi, float* out) {
    const Shape& shape = m_scene.shapeOf(hit);
    // Where each output comes from depends only on the surface shader: worked out once.
    const std::vector<int>* slots = nullptr;
    if (surface) {
        auto& cached = m_outputSlots[m.surface.shader.get()];
        if (cached.empty())
            cached = outputSlots(*m.surface.shader);
        slots = &cached;
    }
    for (size_t k = 0; k < m_scene.outputs.size(); ++k) {
        const OutputVariable& o = m_scene.outputs[k];
        float* v = out + o.offset;
        int n = o.components;
        std::fill(v, v + n, 0.0f);
        auto put = [&](Vec3 c) {
            v[0] = static_cast<float>(c.x);
            if (n == 3) {
                v[1] = static_cast<float>(c.y);
                v[2] = static_cast<float>(c.z);
            }
        };
        if (o.name == "Ci" || o.name == "Oi") {
            put(o.name == "Ci" ? Ci : Oi);
            continue;
        }
        if (slots && (*slots)[k] >= 0) {
            for (int c = 0; c < n; ++c)
                v[c] = surface->f((*slots)[k] + c, 0);
            continue;
        }
        double d[3] = {0, 0, 0};
        if (shape.variable(hit, o.name, d, n))
            put({d[0], d[1], d[2]});
        else if (o.name == "P")
            put(hit.p);
        else if (o.name == "N" || o.name == "Ng")
            put(hit.n);
        else if (o.name == "Cs")
            put(m.color);
        else if (o.name == "Os")
            put(m.opacity);
        else if (o.name == "s" || o.name == "t")
            put({o.name == "s" ? hit.s : hit.tt, 0, 0});
    }
}

void ShadingContext::shade(const ShadingPoint& point, double ci[3], double oi[3], float* outputs) {
    const Hit& hit = point.hit;
    const Shape& shape = m_scene.shapeOf(hit);
    const Material& m = m_scene.materialOf(hit);
    m_material = &m;
    m_point = &point;
    const ShaderInstance* surface = m.surface.shader.get();
    const ShaderInstance* disp = m.displacement.get();
    bool derivatives = (surface && surface->shader->program.usesDerivatives) ||
                       (disp && disp->shader->program.usesDerivatives);
    int lanes = derivatives ? 3 : 1;
    Vec3 P[3] = {hit.p, hit.p, hit.p}, N[3] = {hit.n, hit.n, hit.n};
    double s[3] = {hit.s, hit.s, hit.s}, t[3] = {hit.tt, hit.tt, hit.tt};
    if (derivatives) {
        // The neighbours: where the rays one pixel to the right and one down meet the surface,
        // or its tangent plane where they miss it.
        const Ray* aux[2] = {&point.rayX, &point.rayY};
        for (int k = 0; k < 2; ++k) {
            Hit h;
            h.element = hit.element; // of a mesh, the same triangle
            h.primitive = hit.primitive;
            h.part = hit.part; // inside an instance, the same shape
            if (m_rays.hitShape && m_rays.hitShape(*aux[k], shape, h) &&
                std::fabs(h.t - hit.t) < 0.5 * hit.t + 1e-9) {
                P[k + 1] = h.p;
                N[k + 1] = dot(h.n, hit.n) < 0 ? -h.n : h.n;
                s[k + 1] = h.s;
                t[k + 1] = h.tt;
            } else {
                double dn = dot(aux[k]->d, hit.n);
                double tp = dn != 0 ? dot(hit.p - aux[k]->o, hit.n) / dn : 0;
                P[k + 1] = tp > 0 ? aux[k]->o + aux[k]->d * tp : hit.p;
            }
        }
    }
    if (disp) {
        sl::Exec& d = machine(*disp, lanes);
        setPointGlobals(d, point, P, N, s, t, lanes);
        d.run(this);
        for (int l = 0; l < lanes; ++l)
            N[l] = normalize(get3(d, sl::global::N, l));
    }
    Vec3 Ci = m.color, Oi = m.opacity; // without a surface shader (none could be found)
    sl::Exec* surfaceRun = nullptr;
    if (surface) {
        sl::Exec& x = machine(*surface, lanes);
        setPointGlobals(x, point, P, N, s, t, lanes);
        x.loadParams();
        if (shape.variables)
            bindVariables(x, *surface, shape, hit);
        m_surfaceRun = &x;
        x.execute(this);
        m_surfaceRun = nullptr;
        Ci = get3(x, sl::global::Ci, 0);
        Oi = get3(x, sl::global::Oi, 0);
        surfaceRun = &x;
    }
    if (m.atmosphere) {
        sl::Exec& a = machine(*m.atmosphere, 1);
        setPointGlobals(a, point, P, N, s, t, 1);
        set3(a, sl::global::Ci, 0, Ci);
        set3(a, sl::global::Oi, 0, Oi);
        a.run(this);
        Ci = get3(a, sl::global::Ci, 0);
        Oi = get3(a, sl::global::Oi, 0);
    }
    ci[0] = Ci.x;
    ci[1] = Ci.y;
    ci[2] = Ci.z;
    oi[0] = Oi.x;
    oi[1] = Oi.y;
    oi[2] = Oi.z;
    if (outputs)
        namedOutputs(surfaceRun, hit, m, Ci, Oi, outputs);
    m_point = nullptr;
}

void ShadingContext::displaceGrid(const ShaderInstance& d, const Material& m, int cols, int rows,
                                  std::vector<Vec3>& P, std::vector<Vec3>& N,
                                  const std::vector<double>& s, const std::vector<double>& t) {
    m_material = &m;
    int lanes = d.shader->program.usesDerivatives ? 3 : 1;
    sl::Exec& x = machine(d, lanes);
    ShadingPoint point;
    std::vector<Vec3> moved(P.size()), turned(N.size());
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            // The neighbours one step along u and v (back at the far edges).
            int iu = i + 1 < cols ? i + 1 : i - 1, jv = j + 1 < rows ? j + 1 : j - 1;
            size_t k[3] = {static_cast<size_t>(j * cols + i), static_cast<size_t>(j * cols + iu),
                           static_cast<size_t>(jv * cols + i)};
            Vec3 lp[3], ln[3];
            double ls[3], lt[3];
            for (int l = 0; l < 3; ++l) {
                lp[l] = P[k[l]];
                ln[l] = N[k[l]];
                ls[l] = s[k[l]];
                lt[l] = t[k[l]];
            }
            setPointGlobals(x, point, lp, ln, ls, lt, lanes);
            x.run(this);
            moved[k[0]] = get3(x, sl::global::P, 0);
            turned[k[0]] = normalize(get3(x, sl::global::N, 0));
        }
    P = std::move(moved);
    N = std::move(turned);
    m_material = nullptr;
}

void ShadingContext::volume(const ShaderInstance& v, const Vec3& from, const Vec3& to, double ci[3],
                            double oi[3]) {
    sl::Exec& x = machine(v, 1);
    set3(x, sl::global::P, 0, to);
    set3(x, sl::global::E, 0, from);
    set3(x, sl::global::I, 0, to - from);
    set3(x, sl::global::Ci, 0, {ci[0], ci[1], ci[2]});
    set3(x, sl::global::Oi, 0, {oi[0], oi[1], oi[2]});
    x.f(sl::global::time, 0) = static_cast<float>(m_scene.time);
    x.run(this);
    for (int k = 0; k < 3; ++k) {
        ci[k] = x.f(sl::global::Ci + k, 0);
        oi[k] = x.f(sl::global::Oi + k, 0);
    }
}

void ShadingContext::image(double x, double y, float rgba[4]) {
    if (!m_scene.imager.shader)
        return;
    sl::Exec& e = machine(*m_scene.imager.shader, 1);
    float P[3] = {static_cast<float>(x), static_cast<float>(y), 0};
    float c[3] = {rgba[0], rgba[1], rgba[2]}, o[3] = {rgba[3], rgba[3], rgba[3]};
    e.setGlobal(sl::global::P, P, 3);
    e.setGlobal(sl::global::Ci, c, 3);
    e.setGlobal(sl::global::Oi, o, 3);
    e.setGlobal(sl::global::alpha, &rgba[3], 1);
    e.run(this);
    for (int k = 0; k < 3; ++k)
        rgba[k] = e.f(sl::global::Ci + k, 0);
    rgba[3] =
        (e.f(sl::global::Oi, 0) + e.f(sl::global::Oi + 1, 0) + e.f(sl::global::Oi + 2, 0)) / 3;
}

void ShadingContext::runLights(sl::Exec& surface, std::vector<sl::LightSample>& out) {
    if (!m_material)
        return;
    // The surface's run goes on afterwards, in its own shader space.
    struct Restore {
        const ShaderInstance*& slot;
        const ShaderInstance* saved;
        ~Restore() { slot = saved; }
    } restore{m_running, m_running};
    struct RestoreSurface {
        const sl::Exec*& slot;
        const sl::Exec* saved;
        ~RestoreSurface() { slot = saved; }
    } restoreSurface{m_litSurface, m_litSurface};
    m_litSurface = &surface;
    m_lightRuns.clear();
    for (int li : m_material->lights) {
        const Light& light = m_scene.lights[static_cast<size_t>(li)];
        if (!light.shader)
            continue;
        sl::Exec& x = machine(*light.shader, surface.lanes());
        // An area light runs at points of its surface, each giving its share of the light.
        const size_t spread = light.areaP.size();
        if (spread)
            areaLightPoints(light, surface, m_areaPoints);
        const int runs = spread == 0 ? 1 : static_cast<int>(m_areaPoints.size());
        for (int run = 0; run < runs; ++run) {
            size_t area = spread == 0 ? 0 : m_areaPoints[static_cast<size_t>(run)];
            for (int l = 0; l < x.lanes(); ++l) {
                // The surface's globals as they are (floats both sides), slot by slot.
                auto copy = [&](int slot, int count) {
                    for (int c = 0; c < count; ++c)
                        x.f(slot + c, l) = surface.f(slot + c, l);
                };
                copy(sl::global::P, 3);
                for (int c = 0; c < 3; ++c)
                    x.f(sl::global::Ps + c, l) = surface.f(sl::global::P + c, l);
                if (spread) {
                    set3(x, sl::global::P, l, light.areaP[area]);
                    set3(x, sl::global::N, l, light.areaN[area]);
                } else {
                    copy(sl::global::N, 3);
                }
                copy(sl::global::E, 3);
                copy(sl::global::I, 3);
                set3(x, sl::global::L, l, {});
                set3(x, sl::global::Cl, l, {});
                set3(x, sl::global::Ol, l, {});
                static_assert(sl::global::v == sl::global::u + 1 &&
                              sl::global::t == sl::global::s + 1 &&
                              sl::global::time == sl::global::t + 1);
                copy(sl::global::u, 2);
                copy(sl::global::s, 3); // s, t, time
            }
            x.run(this);
            sl::LightSample& sample = out.emplace_back();
            sample.light = li;
            sample.ambient = !x.illuminated();
            sample.solar = x.solar();
            sample.run = &x;
            if (const std::string* category = m_lightCategories[static_cast<size_t>(li)])
                sample.category = *category;
            for (int l = 0; l < x.lanes(); ++l) {
                sample.lit[l] = x.lit()[l];
                for (int c = 0; c < 3; ++c) {
                    sample.L[c][l] = x.f(sl::global::L + c, l);
                    sample.Cl[c][l] = x.f(sl::global::Cl + c, l) / static_cast<float>(runs);
                }
            }
        }
    }
}

void ShadingContext::areaLightPoints(const Light& light, const sl::Exec& surface,
                                     std::vector<size_t>& out) const {
    out.clear();
    const size_t spread = light.areaP.size();
    const ShadingPoint* p = m_point;
    if (!p || p->samples <= 0 || p->depth > 0) {
        // Alone (a reflection, or a sample whose pixel is not known): 16 points spread over the
        // light from a start that depends on where the lit point lies.
        const size_t runs = std::min<size_t>(16, spread);
        float here[3] = {surface.f(sl::global::P, 0), surface.f(sl::global::P + 1, 0),
                         surface.f(sl::global::P + 2, 0)};
        uint32_t bits[3];
        std::memcpy(bits, here, sizeof bits);
        size_t start =
            static_cast<size_t>(random01(bits[0], bits[1], bits[2]) * double(spread)) % spread;
        for (size_t run = 0; run < runs; ++run)
            out.push_back((start + run * spread / runs) % spread);
        return;
    }
    // The pixel's n samples share the light out between them: its points, in an order that
    // keeps near points together, are cut into n x runs strata; sample i takes strata i, i + n,
    // i + 2n ... (turned by an amount of the pixel's own), a point at random within each. So
    // each sample sees the whole light and the pixel sees each part of it once, and the pixel's
    // samples together need fewer points than each sample taking a full set.
    const size_t n = static_cast<size_t>(p->samples);
    const size_t runs =
        std::clamp<size_t>((kAreaLightPointsPerPixel + n - 1) / n, 1, std::min<size_t>(16, spread));
    const size_t strata = n * runs;
    const size_t turn = static_cast<size_t>(random01(p->pixel, 7, 23) * double(strata)) % strata;
    const size_t i = static_cast<size_t>(p->sample) % n;
    for (size_t run = 0; run < runs; ++run) {
        size_t j = (i + n * run + turn) % strata;
        size_t lo = j * spread / strata, hi = (j + 1) * spread / strata;
        size_t pick = hi > lo
                          ? static_cast<size_t>(random01(p->pixel, static_cast<uint32_t>(j), 29) *
                                                double(hi - lo))
                          : 0;
        out.push_back(std::min(lo + pick, spread - 1));
    }
}

void ShadingContext::shadow(sl::Exec& surface, sl::LightSample& light, int lane) {
    if (!m_shadows || !m_rays.transmission)
        return;
    const Light& l = m_scene.lights[static_cast<size_t>(light.light)];
    if (!l.shadows)
        return;
    // No light arrives to be stopped (a spotlight's outside, a light's back): no ray.
    if (light.Cl[0][lane] == 0 && light.Cl[1][lane] == 0 && light.Cl[2][lane] == 0)
        return;
    Vec3 toLight{-light.L[0][lane], -light.L[1][lane], -light.L[2][lane]};
    double dist = length(toLight);
    if (!(dist > 0))
        return;
    Vec3 dir = toLight * (1 / dist);
    Vec3 P = get3(surface, sl::global::P, lane);
    Vec3 N = get3(surface, sl::global::N, lane);
    if (dot(N, dir) < 0)
        N = -N;
    double hitT = m_point ? m_point->hit.t : 0;
    double eps = 1e-7 * (1 + length(P)) + 1e-6 * hitT;
    Ray r{P + N * eps, dir};
    // A point of an area light lies on the light's own surface: the ray stops short of it.
    if (!l.areaP.empty())
        dist *= 1 - 1e-4;
    double through = m_rays.transmission(r, light.solar ? 1e30 : dist);
    for (int c = 0; c < 3; ++c)
        light.Cl[c][lane] *= static_cast<float>(through);
}

void ShadingContext::trace(sl::Exec&, int, const float P[3], const float R[3], float out[3]) {
    out[0] = out[1] = out[2] = 0;
    int depth = m_point ? m_point->depth : 0;
    if (depth >= 4 || !m_rays.trace)
        return;
    Vec3 d = normalize(Vec3{R[0], R[1], R[2]});
    Vec3 o{P[0], P[1], P[2]};
    Ray r{o + d * (1e-6 * (1 + length(o))), d};
    double rgb[3] = {0, 0, 0};
    const ShadingPoint* saved = m_point;
    const Material* savedMaterial = m_material;
    const ShaderInstance* savedRunning = m_running;
    m_rays.trace(r, depth + 1, rgb);
    m_point = saved;
    m_material = savedMaterial;
    m_running = savedRunning;
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<float>(rgb[k]);
}

float ShadingContext::transmission(const float P[3], const float D[3], float maxDist) {
    if (!m_rays.transmission)
        return 1;
    Vec3 d = normalize(Vec3{D[0], D[1], D[2]});
    Vec3 o{P[0], P[1], P[2]};
    // Off the surface a little, so the ray does not meet the point it leaves.
    Ray r{o + d * (1e-4 * (1 + length(o))), d};
    return static_cast<float>(m_rays.transmission(r, maxDist));
}

// Point clouds and bake files: files the scene's shaders name, shared by the render threads.
bool ShadingContext::bake3d(const std::string& file, const float P[3], const float N[3],
                            const std::vector<sl::BakedChannel>& channels) {
    return sl::PointCloudFiles::instance().bake3d(file, P, N, channels);
}

bool ShadingContext::texture3d(const std::string& file, std::string_view channel, const float P[3],
                               float* out, int width) {
    return sl::PointCloudFiles::instance().lookup(file, channel, P, out, width);
}

bool ShadingContext::bake(const std::string& file, float s, float t,
                          const std::vector<float>& values) {
    return sl::PointCloudFiles::instance().bake(file, s, t, values);
}

float ShadingContext::depth(const float P[3]) {
    const Camera& c = m_scene.camera;
    double n = c.nearClip, f = std::min(c.farClip, 1e30);
    return f > n ? static_cast<float>((P[2] - n) / (f - n)) : 0.0f;
}

const TextureCache::Texture* ShadingContext::textureOf(std::string_view name) {
    TextureFile& f = textureFileOf(name);
    if (!f.textureAsked) {
        f.texture = TextureCache::instance().get(f.path);
        f.textureAsked = true;
    }
    return f.texture;
}

const TextureCache::ShadowMap* ShadingContext::shadowMapOf(std::string_view name) {
    TextureFile& f = textureFileOf(name);
    if (!f.shadowAsked) {
        f.shadow = TextureCache::instance().shadowMap(f.path);
        f.shadowAsked = true;
    }
    return f.shadow;
}

ShadingContext::TextureFile& ShadingContext::textureFileOf(std::string_view name) {
    auto it = m_textureFiles.find(name);
    if (it != m_textureFiles.end())
        return it->second;
    std::string file(name);
    auto path = m_scene.searchPaths.find("texture");
    if (!file.empty() && file[0] != '/' && path != m_scene.searchPaths.end()) {
        for (const auto& dir : sl::splitSearchPath(path->second)) {
            std::string candidate = dir == "@" || dir == "." ? file : dir + "/" + file;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                file = candidate;
                break;
            }
        }
    }
    TextureFile entry;
    entry.path = std::move(file);
    return m_textureFiles.emplace(std::string(name), std::move(entry)).first->second;
}

void ShadingContext::texture(std::string_view name, int channel, float s, float t, float blur,
                             float, float* out, int n) {
    const TextureCache::Texture* tex = textureOf(name);
    for (int k = 0; k < n; ++k)
        out[k] = 0;
    if (!tex || !std::isfinite(s) || !std::isfinite(t))
        return;
    if (blur > 0 && std::isfinite(blur)) {
        // Blur: the mean of 4 x 4 look-ups spread over blur in s and t.
        float sum[4] = {0, 0, 0, 0}, one[4];
        float spread = std::min(blur, 1.0f);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                float ds = (static_cast<float>(i) + 0.5f) / 4 - 0.5f;
                float dt = (static_cast<float>(j) + 0.5f) / 4 - 0.5f;
                texture(name, channel, s + ds * spread, t + dt * spread, 0, 1, one, n);
                for (int k = 0; k < n; ++k)
                    sum[k] += one[k];
            }
        for (int k = 0; k < n; ++k)
            out[k] = sum[k] / 16;
        return;
    }
    // Bilinear look-up, the texture repeating in s and t.
    auto wrapf = [](float v) { return v - std::floor(v); };
    float fx = wrapf(s) * static_cast<float>(tex->width) - 0.5f;
    float fy = wrapf(t) * static_cast<float>(tex->height) - 0.5f;
    if (!(fx == fx) || !(fy == fy))
        return;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    auto texel = [&](int x, int y, int c) {
        x = ((x % tex->width) + tex->width) % tex->width;
        y = ((y % tex->height) + tex->height) % tex->height;
        return tex->texels[(static_cast<size_t>(y) * static_cast<size_t>(tex->width) +
                            static_cast<size_t>(x)) *
                               4 +
                           static_cast<size_t>(c)];
    };
    for (int k = 0; k < n; ++k) {
        int c = std::clamp(channel + k, 0, 3);
        float a = texel(x0, y0, c) * (1 - ax) + texel(x0 + 1, y0, c) * ax;
        float b = texel(x0, y0 + 1, c) * (1 - ax) + texel(x0 + 1, y0 + 1, c) * ax;
        out[k] = a * (1 - ay) + b * ay;
    }
}

namespace {

// A look-up in MakeCubeFaceEnvironment's six faces along the direction d.
void cubeFaceLookup(const TextureCache::Texture& tex, int channel, const Vec3& d, float* out,
                    int n) {
    for (int k = 0; k < n; ++k)
        out[k] = 0;
    // The face of the largest component (+x -x +y -y +z -z), seen as a left-handed camera
    // looking along that axis sees it: across and down on the face.
    double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int face = 0;
    double across = 0, down = 0, major = 1;
    if (ax >= ay && ax >= az) {
        face = d.x > 0 ? 0 : 1;
        major = ax;
        across = d.x > 0 ? -d.z : d.z;
        down = -d.y;
    } else if (ay >= az) {
        face = d.y > 0 ? 2 : 3;
        major = ay;
        across = d.x;
        down = d.y > 0 ? d.z : -d.z;
    } else {
        face = d.z > 0 ? 4 : 5;
        major = az;
        across = d.z > 0 ? d.x : -d.x;
        down = -d.y;
    }
    if (!(major > 0))
        return;
    int fw = tex.width / 3, fh = tex.height / 2;
    int ox = (face % 3) * fw, oy = (face / 3) * fh;
    // Bilinear inside the face: its edge texels are not blended with the next face's.
    double fx = (across / major + 1) / 2 * fw - 0.5, fy = (down / major + 1) / 2 * fh - 0.5;
    fx = std::clamp(fx, 0.0, fw - 1.0);
    fy = std::clamp(fy, 0.0, fh - 1.0);
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    int x1 = std::min(x0 + 1, fw - 1), y1 = std::min(y0 + 1, fh - 1);
    float bx = static_cast<float>(fx - x0), by = static_cast<float>(fy - y0);
    auto texel = [&](int x, int y, int c) {
        return tex.texels[(static_cast<size_t>(oy + y) * static_cast<size_t>(tex.width) +
                           static_cast<size_t>(ox + x)) *
                              4 +
                          static_cast<size_t>(c)];
    };
    for (int k = 0; k < n; ++k) {
        int c = std::clamp(channel + k, 0, 3);
        float a = texel(x0, y0, c) * (1 - bx) + texel(x1, y0, c) * bx;
        float b = texel(x0, y1, c) * (1 - bx) + texel(x1, y1, c) * bx;
        out[k] = a * (1 - by) + b * by;
    }
}

} // namespace

void ShadingContext::environment(std::string_view name, int channel, const float R[3], float blur,
                                 float* out, int n) {
    Vec3 d = normalize(Vec3{R[0], R[1], R[2]});
    const TextureCache::Texture* tex = textureOf(name);
    if (tex && tex->cubeFaces) {
        cubeFaceLookup(*tex, channel, d, out, n);
        return;
    }
    // A latitude-longitude map: s around the y axis, t from +y (top) to -y.
    float s = static_cast<float>(0.5 + std::atan2(d.x, d.z) / (2 * 3.14159265358979323846));
    float t = static_cast<float>(std::acos(std::clamp(d.y, -1.0, 1.0)) / 3.14159265358979323846);
    texture(name, channel, s, t, blur, 1, out, n);
}

float ShadingContext::shadowMap(std::string_view name, const float P[3], float blur,
                                float bias) {
    const TextureCache::ShadowMap* map = shadowMapOf(name);
    if (!map)
        return 0;
    Vec3 world = m_cameraToWorld.point({P[0], P[1], P[2]});
    double z = map->worldToCamera.point(world).z;
    Vec3 screen = map->worldToScreen.point(world);
    if (!(z > 0) || !std::isfinite(screen.x) || !std::isfinite(screen.y))
        return 0;
    // Screen x and y run from -1 to 1 across the map, y up; rows go down.
    double fx = (screen.x + 1) / 2 * map->width, fy = (1 - screen.y) / 2 * map->height;
    if (bias < 0)
        bias = static_cast<float>(0.01 * z + 1e-3);
    // Percentage closer: the share of the map's pixels around the point (3 x 3, spread over
    // blur as a fraction of the map's width) whose surface is nearer than the point.
    double spread = std::max(1.0, std::fabs(static_cast<double>(blur)) * map->width / 2);
    int hidden = 0, seen = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            double sx = std::floor(fx + i * spread), sy = std::floor(fy + j * spread);
            if (!(sx >= 0 && sx < map->width && sy >= 0 && sy < map->height))
                continue;
            ++seen;
            float d = map->depth[static_cast<size_t>(sy) * static_cast<size_t>(map->width) +
                                 static_cast<size_t>(sx)];
            if (d + bias < z)
                ++hidden;
        }
    return seen ? static_cast<float>(hidden) / static_cast<float>(seen) : 0.0f;
}

namespace {

// A parameter's value for the query functions: from the machine that runs the shader when there
// is one (what the shader has made of it so far), else as the request bound it.
bool parameterValue(const ShaderInstance* inst, const sl::Exec* run, int lane,
                    std::string_view name, char type, float* value, std::string* text) {
    if (!inst)
        return false;
    const auto& params = inst->shader->info.params;
    for (size_t k = 0; k < params.size(); ++k) {
        const auto& p = params[k];
        if (p.name != name || p.arraySize >= 0)
            continue;
        bool isString = p.type == "string";
        if ((type == 's') != isString)
            return false;
        if (!isString && sl::componentCount(p.type) != sl::letterWidth(type))
            return false;
        int slot = inst->shader->program.paramSlots[k];
        int l = run ? std::min(lane, run->lanes() - 1) : 0;
        if (isString) {
            if (run)
                *text = run->str(slot, l);
            else if (k < inst->values.strings.size() && !inst->values.strings[k].empty())
                *text = inst->values.strings[k][0];
            else
                return false;
            return true;
        }
        int w = sl::letterWidth(type);
        for (int c = 0; c < w; ++c) {
            if (run)
                value[c] = run->f(slot + c, l);
            else if (k < inst->values.numbers.size() &&
                     inst->values.numbers[k].size() >= static_cast<size_t>(w))
                value[c] = inst->values.numbers[k][static_cast<size_t>(c)];
            else
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

bool ShadingContext::query(sl::Exec& x, int lane, std::string_view function, std::string_view name,
                           std::string_view detail, char type, int count, float* value,
                           std::string* text) {
    const int w = sl::letterWidth(type) * count;
    if (count > 1 && function != "option" && function != "textureinfo")
        return false;
    auto number = [&](double v) {
        if (type != 'f' || count != 1)
            return false;
        value[0] = static_cast<float>(v);
        return true;
    };
    auto word = [&](const std::string& v) {
        if (type != 's' || count != 1)
            return false;
        *text = v;
        return true;
    };
    if (function == "global") {
        // Ns: in a light shader, the shading normal of the surface point it lights.
        if (name != "Ns" || w != 3 || type == 'c' || !m_litSurface)
            return false;
        int l = std::min(lane, m_litSurface->lanes() - 1);
        for (int c = 0; c < 3; ++c)
            value[c] = m_litSurface->f(sl::global::N + c, l);
        return true;
    }
    if (function == "lightsource") {
        int k = x.currentLight();
        if (k < 0)
            return false;
        auto& lights = x.lights();
        const sl::Exec* run = lights[static_cast<size_t>(k)].run;
        const ShaderInstance* inst = nullptr;
        for (const auto& [key, machine] : m_machines)
            if (machine.get() == run)
                inst = key.first;
        return parameterValue(inst, run, lane, name, type, value, text);
    }
    if (function == "surface")
        return m_material && parameterValue(m_material->surface.shader.get(), m_surfaceRun, lane,
                                            name, type, value, text);
    if (function == "displacement")
        return m_material && parameterValue(m_material->displacement.get(), nullptr, lane, name,
                                            type, value, text);
    if (function == "atmosphere")
        return m_material && parameterValue(m_material->atmosphere.get(), nullptr, lane, name,
                                            type, value, text);
    if (function == "incident" || function == "opposite") {
        // A ray that meets the surface's front comes from its exterior, one that meets its back
        // from its interior.
        if (!m_material)
            return false;
        bool fromInside = m_point && dot(m_point->ray.d, m_point->hit.n) > 0;
        bool exterior = (function == "incident") != fromInside;
        const auto& volume = exterior ? m_material->exterior : m_material->interior;
        return parameterValue(volume.get(), nullptr, lane, name, type, value, text);
    }
    if (function == "attribute") {
        if (!m_material)
            return false;
        if (name == "identifier:name")
            return word(m_material->identifier);
        if (name == "Sides")
            return number(m_material->twoSided ? 2 : 1);
        if (name == "Matte")
            return number(m_material->matte ? 1 : 0);
        return false;
    }
    if (function == "rendererinfo") {
        if (name == "renderer")
            return word("rendrib");
        if (name == "versionstring")
            return word("1.0");
        if (name == "version")
            return number(1);
        return false;
    }
    if (function == "option") {
        const Camera& c = m_scene.camera;
        if (name == "Format" && w == 3 && type != 'm') {
            value[0] = static_cast<float>(c.width);
            value[1] = static_cast<float>(c.height);
            value[2] = static_cast<float>(c.pixelAspect);
            return true;
        }
        return false;
    }
    if (function == "textureinfo") {
        if (detail == "viewingmatrix" || detail == "projectionmatrix") {
            const TextureCache::ShadowMap* map = shadowMapOf(name);
            if (!map || type != 'm' || count != 1)
                return false;
            const Mat4& m = detail == "viewingmatrix" ? map->worldToCamera : map->worldToScreen;
            // The shader's matrices go from "current" space.
            toFloats(m_cameraToWorld * m, value);
            return true;
        }
        const TextureCache::Texture* tex = textureOf(name);
        if (!tex)
            return false;
        if (detail == "resolution" && type == 'f' && count == 2) {
            value[0] = static_cast<float>(tex->width);
            value[1] = static_cast<float>(tex->height);
            return true;
        }
        if (detail == "channels")
            return number(tex->channels);
        if (detail == "type")
            return word("texture");
        return false;
    }
    return false;
}

void ShadingContext::print(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace lumenfold::rib
