#include "Renderer.h"

#include "Cores.h"
#include "Mesh.h"
#include "Shading.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

namespace lumenfold::rib {

Renderer::Renderer(const Scene& scene, const RenderSettings& settings)
    : m_scene(scene)
    , m_settings(settings) {
    const Camera& c = scene.camera;
    c.screenWindow(m_screen);
    m_tanHalfFov = std::tan(c.fov * 3.14159265358979323846 / 360);
    setupPixels();
    m_pixelSpan =
        (m_screen[1] - m_screen[0]) / std::max(c.width, 1) * (c.perspective ? m_tanHalfFov : 1.0);
    for (const auto& o : scene.outputs)
        m_outputChannels = std::max(m_outputChannels, o.offset + o.components);
    m_outputChannels = std::min(m_outputChannels, kMaxOutputChannels);
    m_solidShapes.resize(scene.solids.size());
    for (size_t k = 0; k < scene.shapes.size(); ++k)
        if (int n = scene.shapes[k].solid; n >= 0 && static_cast<size_t>(n) < scene.solids.size())
            m_solidShapes[static_cast<size_t>(n)].push_back(static_cast<int>(k));
    // Meshes up to this many triangles, and this many in all, go into the hierarchy over the
    // scene by the runs of triangles in their hierarchy's leaves: rays through scenes of many
    // meshes then walk one hierarchy instead of entering each mesh they pass near. Larger ones
    // stay one item each, so that a large mesh costs only its own hierarchy (the items and
    // nodes here take about 20 bytes a triangle).
    constexpr size_t kFlatMesh = size_t(1) << 16, kFlatTotal = size_t(1) << 23;
    std::vector<BoxF> boxes;
    size_t flat = 0;
    for (size_t k = 0; k < scene.shapes.size(); ++k) {
        const Shape& shape = scene.shapes[k];
        const int32_t s = static_cast<int32_t>(k);
        if (const TriangleMesh* mesh = shape.as<TriangleMesh>()) {
            const size_t n = mesh->triangleCount();
            if (n <= kFlatMesh && flat + n <= kFlatTotal) {
                flat += n;
                mesh->forEachCluster([&](int32_t first, int32_t count, const BoxF& box) {
                    m_items.push_back({s, first, count});
                    boxes.push_back(box);
                });
                continue;
            }
        }
        BoundingBox b = shape.bounds();
        m_items.push_back({s, 0, -1});
        boxes.push_back(BoxF::around(b.lo, b.hi));
    }
    m_blocks.resize(scene.materials.size());
    for (size_t k = 0; k < m_blocks.size(); ++k) {
        const Material& m = scene.materials[k];
        double o = std::clamp((m.opacity.x + m.opacity.y + m.opacity.z) / 3, 0.0, 1.0);
        m_blocks[k] = m.casts == ShadowCasting::Opaque || (m.casts == ShadowCasting::Os && o == 1);
    }
    // (Instances whose shapes keep their own materials take the walk below.)
    m_blockingShadowsOnly = scene.solids.empty();
    for (const Shape& s : scene.shapes) {
        if (s.solid >= 0 || s.material < 0 ||
            static_cast<size_t>(s.material) >= scene.materials.size()) {
            m_blockingShadowsOnly = false;
            break;
        }
        const Material& m = scene.materials[static_cast<size_t>(s.material)];
        if (!m_blocks[static_cast<size_t>(s.material)] && m.casts != ShadowCasting::None)
            m_blockingShadowsOnly = false;
    }
    int threads = settings.threads > 0 ? settings.threads : usableCores();
    m_bvh.build(std::move(boxes), threads);
    std::vector<SceneItem> ordered(m_items.size());
    for (size_t k = 0; k < ordered.size(); ++k)
        ordered[k] = m_items[static_cast<size_t>(m_bvh.item(static_cast<int32_t>(k)))];
    m_items = std::move(ordered);
    m_bvh.dropOrder();
}

bool Renderer::nearestSurface(const Ray& r, double tmin, double tmax, Hit& hit) const {
    bool found = false;
    // The nearest triangle met of the meshes held by runs of triangles, filled in at the end.
    int32_t bestShape = -1, bestTriangle = -1;
    double bestT = 0, bestU = 0, bestW = 0;
    m_bvh.traverse(r.o, r.d, tmax, [&](int32_t first, int32_t count, double t) {
        for (int32_t k = first; k < first + count; ++k) {
            const SceneItem& item = m_items[static_cast<size_t>(k)];
            const Shape& shape = m_scene.shapes[static_cast<size_t>(item.shape)];
            if (item.count >= 0) {
                const TriangleMesh* mesh = shape.as<TriangleMesh>();
                for (int32_t tri = item.first; tri < item.first + item.count; ++tri) {
                    double th = 0, u = 0, w = 0;
                    if (mesh->crossing(tri, r, tmin, t, th, u, w)) {
                        t = bestT = th;
                        bestU = u;
                        bestW = w;
                        bestShape = item.shape;
                        bestTriangle = tri;
                        found = true;
                    }
                }
                continue;
            }
            Hit h;
            if (shape.intersect(r, tmin, t, h)) {
                t = h.t;
                h.primitive = item.shape;
                hit = h;
                bestTriangle = -1;
                found = true;
            }
        }
        return t;
    });
    if (found && bestTriangle >= 0) {
        m_scene.shapes[static_cast<size_t>(bestShape)].as<TriangleMesh>()->fill(
            bestTriangle, r, bestT, bestU, bestW, hit);
        hit.primitive = bestShape;
        hit.part = -1; // an instance met farther away may have set it
    }
    return found;
}

bool Renderer::blocked(const Ray& r, double tmin, double tmax) const {
    bool found = false;
    m_bvh.traverse(r.o, r.d, tmax, [&](int32_t first, int32_t count, double t) {
        for (int32_t k = first; k < first + count; ++k) {
            const SceneItem& item = m_items[static_cast<size_t>(k)];
            const Shape& shape = m_scene.shapes[static_cast<size_t>(item.shape)];
            if (!m_blocks[static_cast<size_t>(shape.material)])
                continue;
            if (item.count >= 0) {
                const TriangleMesh* mesh = shape.as<TriangleMesh>();
                for (int32_t tri = item.first; tri < item.first + item.count; ++tri) {
                    double th = 0, u = 0, w = 0;
                    if (mesh->crossing(tri, r, tmin, t, th, u, w)) {
                        found = true;
                        return -1.0;
                    }
                }
                continue;
            }
            Hit h;
            if (shape.intersect(r, tmin, t, h)) {
                found = true;
                return -1.0;
            }
        }
        return t;
    });
    return found;
}

double Renderer::transmission(const Ray& r, double maxT, RenderStats& stats) const {
    if (m_blockingShadowsOnly) {
        // The layers below would stop at the first caster with nothing let through, whichever
        // it is.
        ++stats.shadowRays;
        return blocked(r, 0, maxT) ? 0 : 1;
    }
    double through = 1;
    double tmin = 0;
    for (int layer = 0; layer < 16 && through > 1e-4; ++layer) {
        ++stats.shadowRays;
        Hit h;
        if (!nearest(r, tmin, maxT, h))
            return through;
        const Material& m = m_scene.materialOf(h);
        if (m.casts == ShadowCasting::Opaque)
            return 0;
        if (m.casts == ShadowCasting::Os) {
            double o = (m.opacity.x + m.opacity.y + m.opacity.z) / 3;
            through *= 1 - std::clamp(o, 0.0, 1.0);
        }
        tmin = h.t * (1 + 1e-9) + 1e-9;
    }
    return through;
}

Ray Renderer::neighbourRay(const Ray& r, int axis) const {
    const Camera& c = m_scene.camera;
    double step =
        axis == 0 ? (m_screen[1] - m_screen[0]) / c.width : -(m_screen[3] - m_screen[2]) / c.height;
    Ray n = r;
    if (c.perspective)
        (axis == 0 ? n.d.x : n.d.y) += step * m_tanHalfFov * (r.d.z != 0 ? r.d.z : 1);
    else
        (axis == 0 ? n.o.x : n.o.y) += step;
    return n;
}

void Renderer::trace(const Ray& r, Sample& out, RenderStats& stats, ShadingContext& shading,
                     int depth, ShadingShare* share) const {
    ++stats.eyeRays;
    const Camera& c = m_scene.camera;
    double color[3] = {0, 0, 0}, alpha[3] = {0, 0, 0};
    double tmin = c.nearClip;
    // The interior or exterior volume the ray is in after the surface it passed through.
    const ShaderInstance* medium = nullptr;
    Vec3 mediumFrom;
    bool shadedOne = false;
    for (int layer = 0; layer < 32; ++layer) {
        Hit h;
        if (!nearest(r, tmin, c.farClip, h))
            break;
        const Material& m = m_scene.materialOf(h);
        tmin = h.t * (1 + 1e-9) + 1e-12;
        if (!m.twoSided && dot(h.n, r.d) > 0)
            continue;
        if (out.z > h.t * r.d.z)
            out.z = static_cast<float>(h.t * r.d.z);
        if (m.matte || m_settings.depthOnly)
            break; // a holdout: nothing of it or behind it reaches the picture
        double ci[3], oi[3];
        const bool sharing = share && depth == 0 && m.shadingRate >= 1 && m_outputChannels == 0;
        const SharedShading* shared = nullptr;
        // Surfaces that fold back within a cell face other ways: the layer also holds the
        // octant of the normal.
        ShadingCell key{h.primitive,
                        h.part,
                        layer * 8 + (h.n.x < 0 ? 1 : 0) + (h.n.y < 0 ? 2 : 0) + (h.n.z < 0 ? 4 : 0),
                        {0, 0, 0}};
        if (sharing) {
            // At most half a pixel across: the samples of neighbouring pixels never share.
            double size = std::min(0.5 * std::sqrt(m.shadingRate), 0.5) * m_pixelSpan *
                          (c.perspective ? std::max(h.p.z, c.nearClip) : 1.0);
            for (int a = 0; a < 3; ++a) {
                double q = std::floor(h.p[a] / size);
                key.cell[a] =
                    std::isfinite(q) ? static_cast<int64_t>(std::clamp(q, -1e18, 1e18)) : 0;
            }
            if (const auto* found = share->find(key))
                shared = &found->second;
        }
        if (shared) {
            std::copy(shared->ci, shared->ci + 3, ci);
            std::copy(shared->oi, shared->oi + 3, oi);
        } else {
            ++stats.shadedPoints;
            ShadingPoint point{h, r, neighbourRay(r, 0), neighbourRay(r, 1), depth};
            // A shading the samples of a cell share stands for all of them: it takes a full set
            // of an area light's points, not one sample's share.
            if (depth == 0 && !sharing) {
                point.sample = out.index;
                point.samples = out.count;
                point.pixel = out.pixel;
            }
            // Named outputs come from the nearest surface a camera ray shades.
            bool first = depth == 0 && !shadedOne;
            shading.shade(point, ci, oi, first && m_outputChannels > 0 ? out.out : nullptr);
            if (sharing) {
                SharedShading e;
                std::copy(ci, ci + 3, e.ci);
                std::copy(oi, oi + 3, e.oi);
                share->emplace(key, e);
            }
        }
        shadedOne = true;
        if (medium)
            shading.volume(*medium, mediumFrom, h.p, ci, oi);
        medium = (dot(h.n, r.d) < 0 ? m.interior : m.exterior).get();
        mediumFrom = h.p;
        for (int k = 0; k < 3; ++k) {
            color[k] += (1 - alpha[k]) * ci[k];
            alpha[k] += (1 - alpha[k]) * std::clamp(oi[k], 0.0, 1.0);
        }
        if (alpha[0] > 0.999 && alpha[1] > 0.999 && alpha[2] > 0.999)
            break;
    }
    // Degenerate geometry (huge or singular transformations) must not leak NaN into pixels.
    for (int k = 0; k < 3; ++k)
        out.rgba[k] = std::isfinite(color[k]) ? static_cast<float>(color[k]) : 0.0f;
    double a = (alpha[0] + alpha[1] + alpha[2]) / 3;
    out.rgba[3] = std::isfinite(a) ? static_cast<float>(a) : 0.0f;
}

} // namespace lumenfold::rib
