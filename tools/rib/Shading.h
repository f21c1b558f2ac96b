#pragma once

#include "Scene.h"

#include "ShaderInfo.h"
#include "Vm.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumenfold::rib {

// A compiled shader read from its .slc, checked and ready to run.
struct LoadedShader {
    std::string path;
    sl::ShaderInfo info;
    sl::Program program;
    std::vector<int32_t> match;
};

// A shader as a request named it: the shader, its parameters' values with the request's values
// bound, and the shader space of the moment.
struct ShaderInstance {
    std::shared_ptr<const LoadedShader> shader;
    sl::ParamValues values;
    Mat4 shaderToCamera, cameraToShader;
    bool shadows = false; // lights: shadows were on when it was declared
};

// Finds compiled shaders by name in the shader path, then in the standard shaders' folder, and
// keeps each file read once.
class ShaderLibrary {
public:
    // Folders separated by ':' or ';'. "&" stands for the previous path, "@" for the standard
    // folder.
    void setSearchPath(const std::string& path);
    const std::string& searchPath() const { return m_path; }
    // The shader of that name, or null with the reason in error.
    std::shared_ptr<const LoadedShader> find(const std::string& name, std::string& error);
    // The folder of the shaders that come with rendrib.
    static std::string standardFolder();

private:
    std::string m_path;
    std::map<std::string, std::shared_ptr<const LoadedShader>> m_cache;
};

// Binds a request's parameter list to a shader's parameters: by name, with the declared or
// inline type, points and vectors taken in the shader space. Unknown or mistyped parameters are
// reported through note and left at their defaults.
ShaderInstance bindShader(std::shared_ptr<const LoadedShader> shader, const ParamList& params,
                          const Mat4& shaderToCamera, const Mat4& worldToCamera,
                          const std::function<void(const std::string&)>& note);

// Textures read from TIFF files once per process; a missing one is reported once.
class TextureCache {
public:
    struct Texture {
        int width = 0, height = 0, channels = 0;
        bool cubeFaces = false; // MakeCubeFaceEnvironment's six faces, three across, two down
        std::vector<float> texels;
    };
    // A depth map (a Display of mode "z", or MakeShadow's copy) with the camera it was seen
    // from: camera-space depth per pixel, rows from the top.
    struct ShadowMap {
        int width = 0, height = 0;
        std::vector<float> depth;
        Mat4 worldToCamera, worldToScreen;
    };
    static TextureCache& instance();
    // Null when the file cannot be read (the message goes to the notes once).
    const Texture* get(const std::string& name);
    const ShadowMap* shadowMap(const std::string& name);
    void setNoteHandler(std::function<void(const std::string&)> note);

private:
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<Texture>> m_textures;
    std::map<std::string, std::unique_ptr<ShadowMap>> m_shadowMaps;
    std::function<void(const std::string&)> m_note;
};

// Everything the shading of one hit needs from the renderer.
struct RayServices {
    std::function<double(const Ray& r, double maxT)> transmission;
    std::function<void(const Ray& r, int depth, double rgb[3])> trace;
    std::function<bool(const Ray& r, const Shape& shape, Hit& hit)> hitShape;
};

// Where the camera ray found a surface, with its two neighbours one pixel away.
struct ShadingPoint {
    Hit hit;
    Ray ray, rayX, rayY;
    int depth = 0; // 0 for camera rays, more for traced reflections
    // A camera ray's place among its pixel's samples (samples 0: not known), and a number of
    // the pixel: together a pixel's samples take different points of each area light.
    int sample = 0, samples = 0;
    uint32_t pixel = 0;
};

// One thread's shading machines: runs surface, displacement, light, volume and imager shaders.
class ShadingContext : public sl::ShadingServices {
public:
    ShadingContext(const Scene& scene, RayServices rays, bool shadows);
    ~ShadingContext() override;

    // A band of rows begins: what a shader sees must not depend on the bands this context
    // shaded before (random() starts afresh), so pictures are the same on any number of threads.
    void beginBand();
    // Shades a surface point: Ci and Oi, after displacement and the atmosphere.
    // With outputs, also the values of the scene's named outputs there (Scene::outputs).
    void shade(const ShadingPoint& point, double ci[3], double oi[3], float* outputs = nullptr);
    // Runs a displacement shader over a grid of cols x rows points (row after row), moving P
    // and turning N.
    void displaceGrid(const ShaderInstance& d, const Material& m, int cols, int rows,
                      std::vector<Vec3>& P, std::vector<Vec3>& N, const std::vector<double>& s,
                      const std::vector<double>& t);
    // Runs an interior or exterior volume shader on what arrives at `to` from `from` (the light
    // of the surface behind, seen through the volume).
    void volume(const ShaderInstance& v, const Vec3& from, const Vec3& to, double ci[3],
                double oi[3]);
    // Runs the imager on a finished pixel (premultiplied colour and alpha).
    void image(double x, double y, float rgba[4]);

    // sl::ShadingServices
    void runLights(sl::Exec& surface, std::vector<sl::LightSample>& out) override;
    void shadow(sl::Exec& surface, sl::LightSample& light, int lane) override;
    bool spaceMatrix(std::string_view from, std::string_view to, float m[16]) override;
    void trace(sl::Exec& x, int lane, const float P[3], const float R[3], float out[3]) override;
    float transmission(const float P[3], const float D[3], float maxDist) override;
    int rayDepth() const override { return m_point ? m_point->depth : 0; }
    bool bake3d(const std::string& file, const float P[3], const float N[3],
                const std::vector<sl::BakedChannel>& channels) override;
    bool texture3d(const std::string& file, std::string_view channel, const float P[3], float* out,
                   int width) override;
    bool bake(const std::string& file, float s, float t, const std::vector<float>& values) override;
    float depth(const float P[3]) override;
    void texture(std::string_view name, int channel, float s, float t, float blur, float width,
                 float* out, int n) override;
    void environment(std::string_view name, int channel, const float R[3], float blur, float* out,
                     int n) override;
    float shadowMap(std::string_view name, const float P[3], float blur, float bias) override;
    bool query(sl::Exec& x, int lane, std::string_view function, std::string_view name,
               std::string_view detail, char type, int count, float* value,
               std::string* text) override;
    void print(const std::string& text) override;

private:
    sl::Exec& machine(const ShaderInstance& s, int lanes);
    void setPointGlobals(sl::Exec& x, const ShadingPoint& point, const Vec3* P, const Vec3* N,
                         const double* s, const double* t, int lanes);
    // A texture file's name as the look-ups open it: a relative name is looked for in the
    // folders of Option "searchpath" "texture" ("@" or "." the current folder), else taken from
    // the current folder.
    struct TextureFile {
        std::string path;
        // What the process-wide cache holds for it, asked once per thread (the cache locks).
        bool textureAsked = false, shadowAsked = false;
        const TextureCache::Texture* texture = nullptr;
        const TextureCache::ShadowMap* shadow = nullptr;
    };
    TextureFile& textureFileOf(std::string_view name);
    const std::string& textureFile(std::string_view name) { return textureFileOf(name).path; }
    const TextureCache::Texture* textureOf(std::string_view name);
    const TextureCache::ShadowMap* shadowMapOf(std::string_view name);
    std::map<std::string, TextureFile, std::less<>> m_textureFiles;
    bool spaceToCamera(std::string_view space, Mat4& m) const;
    bool computeSpaceMatrix(std::string_view from, std::string_view to, float out[16]);
    struct SpaceCacheEntry {
        const void* owner = nullptr;
        int primitive = -1, part = -1; // part: the shape inside an instance
        std::string from, to;
        float m[16];
        bool ok = false;
    };
    std::vector<SpaceCacheEntry> m_spaceCache;
    void bindVariables(sl::Exec& x, const ShaderInstance& s, const Shape& shape, const Hit& hit);
    // The named outputs at a shaded point: the surface shader's variable of that name, else
    // its global, else the primitive's variable, else 0.
    void namedOutputs(const sl::Exec* surface, const Hit& hit, const Material& m, Vec3 Ci, Vec3 Oi,
                      float* out);
    // Per named output, the float slot of a surface shader's run that holds it: a parameter of
    // that name, else a global; kNoOutputSlot when neither (Ci and Oi are kept apart).
    static constexpr int kNoOutputSlot = -1, kCiSlot = -2, kOiSlot = -3;
    std::vector<int> outputSlots(const ShaderInstance& surface) const;
    std::map<const ShaderInstance*, std::vector<int>> m_outputSlots;

    const Scene& m_scene;
    RayServices m_rays;
    bool m_shadows;
    std::map<std::pair<const ShaderInstance*, int>, std::unique_ptr<sl::Exec>> m_machines;
    const Material* m_material = nullptr; // of the point being shaded
    const ShadingPoint* m_point = nullptr;
    const ShaderInstance* m_running = nullptr; // the shader being run
    const sl::Exec* m_litSurface = nullptr;    // the surface whose lights run (its normal is Ns)
    const sl::Exec* m_surfaceRun = nullptr;    // the surface's run, while it asks for light
    std::vector<std::pair<const ShaderInstance*, sl::Exec*>> m_lightRuns;
    std::vector<const std::string*> m_lightCategories; // per scene light, or null
    // Which of an area light's points the lit point takes, run by run.
    void areaLightPoints(const Light& light, const sl::Exec& surface,
                         std::vector<size_t>& out) const;
    std::vector<size_t> m_areaPoints;
    Mat4 m_cameraToWorld, m_cameraToScreen;
};

} // namespace lumenfold::rib
