#pragma once

#include "Bvh.h"
#include "Scene.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace lumenfold::rib {

class ShadingContext;

// A rendered picture: premultiplied red, green, blue, alpha per pixel, rows from the top, and
// the camera-space depth of each pixel's nearest surface (kNoDepth where there is none).
struct Image {
    static constexpr float kNoDepth = 1e30f;
    int width = 0, height = 0;
    std::vector<float> rgba;
    std::vector<float> z;
    // The named outputs' channels per pixel (Scene::outputs), filtered like colour.
    int outputChannels = 0;
    std::vector<float> outputs;
    void resize(int w, int h, int channels = 0) {
        width = w;
        height = h;
        rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0.0f);
        z.assign(static_cast<size_t>(w) * static_cast<size_t>(h), kNoDepth);
        outputChannels = channels;
        outputs.assign(
            static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels), 0.0f);
    }
    float* output(int x, int y) {
        return &outputs[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                         static_cast<size_t>(x)) *
                        static_cast<size_t>(outputChannels)];
    }
    const float* output(int x, int y) const {
        return &outputs[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                         static_cast<size_t>(x)) *
                        static_cast<size_t>(outputChannels)];
    }
    float& depth(int x, int y) {
        return z[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    float depth(int x, int y) const {
        return z[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    float* pixel(int x, int y) {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                      static_cast<size_t>(x)) *
                     4];
    }
    const float* pixel(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                      static_cast<size_t>(x)) *
                     4];
    }
};

struct RenderSettings {
    int samplesX = 0, samplesY = 0; // 0: the scene's PixelSamples
    bool adaptive = false;          // -var: sample until the variance is below the threshold
    double variance = 0.01;
    int minSamples = 4, maxSamples = 16;
    bool shadows = true; // false skips shadow rays (the quick previewer)
    int threads = 0;     // for building the hierarchy; 0: every core
    bool depthOnly = false; // only depth is wanted: the nearest surface, not shaded
    // Passes of one picture (motion blur): this one takes the samples whose index in the pixel
    // is samplePass modulo samplePasses; with turnPasses, each pixel first adds an amount of
    // its own to the index, so that the same sample is not seen at the same times everywhere.
    int samplePass = 0, samplePasses = 1;
    bool turnPasses = false;

    // The samples of a pixel across and down: these settings' where given, else the scene's.
    int samplesAcross(const Camera& c) const { return samplesX > 0 ? samplesX : c.samplesX; }
    int samplesDown(const Camera& c) const { return samplesY > 0 ? samplesY : c.samplesY; }
};

struct RenderStats {
    uint64_t eyeRays = 0, shadowRays = 0, shadedPoints = 0;
    uint64_t bands = 0;       // bands of rows rendered
    uint64_t busyThreads = 0; // the most threads that took bands of one picture
    void add(const RenderStats& o) {
        eyeRays += o.eyeRays;
        shadowRays += o.shadowRays;
        shadedPoints += o.shadedPoints;
        bands += o.bands;
        busyThreads = std::max(busyThreads, o.busyThreads);
    }
};

// Told of each band of rows of the picture that is finished (y0 to y1, not included); called
// from the rendering threads, so it must be safe to call from several at once.
using RowsDone = std::function<void(int y0, int y1)>;

// A ray caster over one frame's scene. renderRows may run on several threads at once for
// disjoint rows; it only reads the scene.
class Renderer {
public:
    Renderer(const Scene& scene, const RenderSettings& settings);

    // The picture rendered: the crop window's part of the full resolution.
    int width() const { return m_crop[2]; }
    int height() const { return m_crop[3]; }
    // The channels of the scene's named outputs, for Image::resize.
    int outputChannels() const { return m_outputChannels; }
    // Throws sl::ShaderError when a shader has to be stopped (a loop that runs away).
    void renderRows(int y0, int y1, Image& image, RenderStats& stats) const;
    // The whole image, split over the given number of threads; rowsDone hears of each band.
    void render(Image& image, RenderStats& stats, int threads = 1,
                const RowsDone& rowsDone = {}) const;

private:
    // The nearest surface that is seen: parts of solids that combining removes are passed by.
    bool nearest(const Ray& r, double tmin, double tmax, Hit& hit) const;
    // The nearest surface of any kind.
    bool nearestSurface(const Ray& r, double tmin, double tmax, Hit& hit) const;
    // Solids: whether a hit lies on the boundary of the combined solid, and whether a point is
    // inside a node (by the parity of crossings along d).
    bool onSolidBoundary(const Ray& r, const Hit& hit) const;
    // The nearest surface of one primitive solid (its few shapes, without the hierarchy).
    bool nearestOfSolid(const Ray& r, double tmin, double tmax, Hit& hit, int node) const;
    bool insideSolid(int node, const Vec3& p, const Vec3& d) const;
    double transmission(const Ray& r, double maxT, RenderStats& stats) const;
    // Whether a surface that stops all light lies on the ray between tmin and tmax: the first
    // one found ends the search (only while every caster stops all light or none of it).
    bool blocked(const Ray& r, double tmin, double tmax) const;
    struct Sample {
        double x = 0, y = 0; // where in the full picture, in pixels
        float rgba[4] = {0, 0, 0, 0};
        float z = Image::kNoDepth;
        float out[kMaxOutputChannels] = {}; // named outputs of the nearest surface
        // Camera rays: which of its pixel's count samples this is, and a number of the pixel.
        int index = 0, count = 0;
        uint32_t pixel = 0;
    };
    // What one shading gave, for the other samples of a band of rows that meet the same
    // primitive in the same cell of a camera-space grid whose cells are as wide as the shading
    // rate asks (at most half a pixel).
    struct ShadingCell {
        int primitive = -1, part = -1, layer = 0; // part: the shape inside an instance
        int64_t cell[3] = {0, 0, 0};
        bool operator==(const ShadingCell& o) const {
            return primitive == o.primitive && part == o.part && layer == o.layer &&
                   cell[0] == o.cell[0] && cell[1] == o.cell[1] && cell[2] == o.cell[2];
        }
    };
    struct ShadingCellHash {
        size_t operator()(const ShadingCell& k) const {
            uint64_t h = static_cast<uint64_t>(k.primitive) * 0x9E3779B97F4A7C15ull ^
                         static_cast<uint64_t>(k.layer) ^
                         static_cast<uint64_t>(k.part + 1) * 0xc2b2ae3d27d4eb4full;
            for (int64_t c : k.cell)
                h = (h ^ static_cast<uint64_t>(c)) * 0xff51afd7ed558ccdull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    struct SharedShading {
        double ci[3], oi[3];
    };
    // The shadings of one band by cell: open addressing over a flat array, as a band adds a
    // shading for most samples it takes and node-based maps spent more in the allocator than
    // in looking up.
    class ShadingShare {
    public:
        using Entry = std::pair<ShadingCell, SharedShading>;
        // The entry of key, or null.
        Entry* find(const ShadingCell& key) {
            if (m_entries.empty())
                return nullptr;
            const size_t hash = ShadingCellHash{}(key);
            for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
                uint32_t e = m_slots[i];
                if (e == 0)
                    return nullptr;
                if (m_entries[e - 1].first == key)
                    return &m_entries[e - 1];
            }
        }
        // Adds key (not there yet) with its shading.
        void emplace(const ShadingCell& key, const SharedShading& value) {
            if (2 * (m_entries.size() + 1) > m_slots.size())
                grow();
            m_entries.emplace_back(key, value);
            place(key, static_cast<uint32_t>(m_entries.size()));
        }
        void clear() {
            m_entries.clear();
            std::fill(m_slots.begin(), m_slots.end(), 0u);
        }
        // Room for n shadings without moving them (memory is touched only as it is used; the
        // table of slots grows with what is there, as it is cleared for every band).
        void reserve(size_t n) { m_entries.reserve(n); }

    private:
        void place(const ShadingCell& key, uint32_t entry) {
            const size_t hash = ShadingCellHash{}(key);
            size_t i = hash & m_mask;
            while (m_slots[i] != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = entry;
        }
        void grow() {
            m_slots.assign(std::max<size_t>(64, 2 * m_slots.size()), 0u);
            m_mask = m_slots.size() - 1;
            for (size_t k = 0; k < m_entries.size(); ++k)
                place(m_entries[k].first, static_cast<uint32_t>(k + 1));
        }
        std::vector<Entry> m_entries;
        std::vector<uint32_t> m_slots; // entry number + 1, 0 when free; a power of two long
        size_t m_mask = 0;
    };
    void trace(const Ray& r, Sample& out, RenderStats& stats, ShadingContext& shading,
               int depth = 0, ShadingShare* share = nullptr) const;
    // The ray one pixel to the right (axis 0) or one pixel down (axis 1) of r.
    Ray neighbourRay(const Ray& r, int axis) const;
    // The samples of one pixel of the full picture (x, y count from its top left corner).
    void pixelSamples(int x, int y, std::vector<Sample>& out, RenderStats& stats,
                      ShadingContext& shading, ShadingShare& share) const;
    // One thread's shading machines and sample storage, kept from band to band.
    struct BandState;
    // The samples of a run of rows (and of the columns the filter reaches either side).
    struct RowSamples;
    // Samples rows r0 to r1 (not included) of the image; they may lie outside it.
    void sampleRows(int r0, int r1, int width, RowSamples& into, BandState& state) const;
    // Filters rows y0 to y1 from the samples of parts, which hold every row the filter reaches.
    void filterRows(int y0, int y1, Image& image, const RowSamples* const* parts, int count,
                    ShadingContext& shading) const;
    double filterWeight(double dx, double dy) const;
    // Imager and exposure on a finished pixel.
    void finishPixel(float rgba[4], double x, double y, ShadingContext& shading) const;
    void setupPixels();
    // The eye ray through a point of the full picture; lens is a point on the unit disk.
    Ray cameraRay(double px, double py, double lensX = 0, double lensY = 0) const;

    const Scene& m_scene;
    RenderSettings m_settings;
    // What the hierarchy over the scene holds: a whole shape (count -1), or a run of triangles
    // of a mesh that a leaf of the mesh's own hierarchy holds, so that a ray meets them
    // without entering the mesh's hierarchy.
    struct SceneItem {
        int32_t shape, first, count;
    };
    Bvh m_bvh; // over m_items
    std::vector<SceneItem> m_items;              // in the hierarchy's leaf order
    std::vector<std::vector<int>> m_solidShapes; // per solid node: the shapes that bound it
    double m_screen[4];
    double m_tanHalfFov = 1;
    int m_crop[4] = {0, 0, 0, 0};  // first column, first row, width, height
    int m_filterReach[2] = {0, 0}; // neighbouring pixels a pixel's filter reaches, each way
    double m_lensRadius = 0;
    double m_pixelSpan = 0; // across one pixel, at camera-space depth 1 (perspective) or at all
    int m_outputChannels = 0;
    // Every shape casts a full shadow or none, and none bounds a solid: shadow rays only ask
    // whether anything is in the way.
    bool m_blockingShadowsOnly = false;
    std::vector<uint8_t> m_blocks; // per material: it casts a full shadow
};

} // namespace lumenfold::rib
