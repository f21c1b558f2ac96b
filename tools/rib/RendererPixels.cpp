// The renderer's picture side: eye rays, samples per pixel, the pixel filter, crop window,
// depth of field, imager and exposure.
#include "Renderer.h"

#include "Instance.h"
#include "Mesh.h"
#include "Shading.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace lumenfold::rib {

namespace {

double sinc(double x) {
    if (std::fabs(x) < 1e-9)
        return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

// A point on the unit disk for two numbers in [0, 1) (concentric mapping keeps the strata).
void diskPoint(double u, double v, double& x, double& y) {
    double a = 2 * u - 1, b = 2 * v - 1;
    if (a == 0 && b == 0) {
        x = y = 0;
        return;
    }
    double r, phi;
    if (std::fabs(a) > std::fabs(b)) {
        r = a;
        phi = std::numbers::pi / 4 * (b / a);
    } else {
        r = b;
        phi = std::numbers::pi / 2 - std::numbers::pi / 4 * (a / b);
    }
    x = r * std::cos(phi);
    y = r * std::sin(phi);
}

} // namespace

void Renderer::setupPixels() {
    const Camera& c = m_scene.camera;
    // The crop window covers the pixels from ceil(res * min) to ceil(res * max) - 1.
    auto span = [](int res, double lo, double hi, int& first, int& count) {
        lo = std::clamp(lo, 0.0, 1.0);
        hi = std::clamp(hi, lo, 1.0);
        first = std::clamp(static_cast<int>(std::ceil(res * lo)), 0, res);
        int last = std::clamp(static_cast<int>(std::ceil(res * hi)) - 1, first - 1, res - 1);
        count = last - first + 1;
    };
    span(c.width, c.crop[0], c.crop[1], m_crop[0], m_crop[2]);
    span(c.height, c.crop[2], c.crop[3], m_crop[1], m_crop[3]);
    bool wide = c.filterWidth[0] > 1 || c.filterWidth[1] > 1;
    if (c.filter != FilterKind::Box || wide)
        for (int a = 0; a < 2; ++a)
            m_filterReach[a] =
                std::clamp(static_cast<int>(std::ceil(c.filterWidth[a] / 2 - 0.5 - 1e-9)), 0, 8);
    if (c.perspective && c.fstop > 0 && c.fstop < 1e29 && c.focalLength > 0)
        m_lensRadius = c.focalLength / (2 * c.fstop);
}

Ray Renderer::cameraRay(double px, double py, double lensX, double lensY) const {
    const Camera& c = m_scene.camera;
    double sx = m_screen[0] + (m_screen[1] - m_screen[0]) * px / c.width;
    double sy = m_screen[3] - (m_screen[3] - m_screen[2]) * py / c.height;
    if (!c.perspective)
        return {{sx, sy, 0}, {0, 0, 1}};
    Vec3 d{sx * m_tanHalfFov, sy * m_tanHalfFov, 1};
    if (m_lensRadius <= 0)
        return {{0, 0, 0}, d};
    // Depth of field: from a point of the lens through the point in focus.
    Vec3 focus = d * c.focalDistance;
    Vec3 o{lensX * m_lensRadius, lensY * m_lensRadius, 0};
    return {o, focus - o};
}

double Renderer::filterWeight(double dx, double dy) const {
    const Camera& c = m_scene.camera;
    double hx = c.filterWidth[0] / 2, hy = c.filterWidth[1] / 2;
    if (std::fabs(dx) > hx || std::fabs(dy) > hy)
        return 0;
    switch (c.filter) {
    case FilterKind::Box:
        return 1;
    case FilterKind::Triangle:
        return (1 - std::fabs(dx) / hx) * (1 - std::fabs(dy) / hy);
    case FilterKind::CatmullRom: {
        double r = std::sqrt(dx * dx + dy * dy);
        if (r < 1)
            return 1.5 * r * r * r - 2.5 * r * r + 1;
        if (r < 2)
            return -0.5 * r * r * r + 2.5 * r * r - 4 * r + 2;
        return 0;
    }
    case FilterKind::Gaussian: {
        double x = dx / hx, y = dy / hy;
        return std::exp(-2 * (x * x + y * y));
    }
    case FilterKind::Sinc:
        return sinc(dx) * sinc(dy);
    }
    return 1;
}

void Renderer::pixelSamples(int x, int y, std::vector<Sample>& out, RenderStats& stats,
                            ShadingContext& shading, ShadingShare& share) const {
    const Camera& c = m_scene.camera;
    int sx = m_settings.samplesAcross(c);
    int sy = m_settings.samplesDown(c);
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const int count = m_settings.adaptive ? std::max(m_settings.maxSamples, 1) : sx * sy;
    auto take = [&](double ox, double oy, uint32_t id) {
        Sample s;
        s.x = x + ox;
        s.y = y + oy;
        s.index = static_cast<int>(id);
        s.count = count;
        s.pixel = ux * 0x9E3779B1u ^ uy * 0x85EBCA77u;
        double lx = 0, ly = 0;
        if (m_lensRadius > 0)
            diskPoint(random01(ux, uy, 2 * id + 1000), random01(ux, uy, 2 * id + 1001), lx, ly);
        trace(cameraRay(s.x, s.y, lx, ly), s, stats, shading, 0, &share);
        out.push_back(s);
        return s;
    };
    if (m_settings.adaptive) {
        double mean = 0, m2 = 0;
        int maxN = std::max(m_settings.maxSamples, 1);
        int minN = std::clamp(m_settings.minSamples, 1, maxN);
        for (int n = 0; n < maxN;) {
            double ox = n == 0 ? 0.5 : random01(ux, uy, static_cast<uint32_t>(2 * n));
            double oy = n == 0 ? 0.5 : random01(ux, uy, static_cast<uint32_t>(2 * n + 1));
            Sample s = take(ox, oy, static_cast<uint32_t>(n));
            ++n;
            double lum = 0.3 * s.rgba[0] + 0.59 * s.rgba[1] + 0.11 * s.rgba[2];
            double d = lum - mean;
            mean += d / n;
            m2 += d * (lum - mean);
            if (n >= minN && n > 1 && m2 / (n - 1) <= m_settings.variance)
                break;
        }
        return;
    }
    if (sx == 1 && sy == 1) {
        take(0.5, 0.5, 0);
        return;
    }
    // A pass of several takes every passes-th sample from the first that is its own.
    const int passes = std::max(m_settings.samplePasses, 1);
    int first = 0;
    if (passes > 1) {
        const int turn =
            m_settings.turnPasses ? static_cast<int>(random01(ux, uy, 77) * passes) % passes : 0;
        first = ((m_settings.samplePass - turn) % passes + passes) % passes;
    }
    for (int id = first; id < sx * sy; id += passes) {
        const int i = id % sx, j = id / sx;
        const uint32_t u = static_cast<uint32_t>(id);
        take((i + random01(ux, uy, 2 * u)) / sx, (j + random01(ux, uy, 2 * u + 1)) / sy, u);
    }
}

void Renderer::finishPixel(float rgba[4], double x, double y, ShadingContext& shading) const {
    const Camera& c = m_scene.camera;
    shading.image(x, y, rgba);
    for (int k = 0; k < 3; ++k) {
        double v = rgba[k] * c.gain;
        if (c.gamma != 1)
            v = std::pow(std::max(v, 0.0), 1 / c.gamma);
        rgba[k] = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    }
}

// Building shading machines, their registers and the sample lists anew for every band cost
// more than the shading of small scenes, most of it in the allocator and in page faults that
// threads contend for: each thread keeps one state for all its bands.
struct Renderer::BandState {
    BandState(const Renderer& renderer, RenderStats& into)
        : stats(into) {
        RayServices rays;
        rays.transmission = [this, &renderer](const Ray& r, double maxT) {
            return renderer.transmission(r, maxT, stats);
        };
        rays.trace = [this, &renderer](const Ray& r, int depth, double rgb[3]) {
            Sample s;
            renderer.trace(r, s, stats, *shading, depth);
            for (int k = 0; k < 3; ++k)
                rgb[k] = s.rgba[k];
        };
        const Scene& scene = renderer.m_scene;
        rays.hitShape = [&scene](const Ray& r, const Shape& shape, Hit& hit) {
            if (hit.part >= 0)
                return intersectInstancePart(
                    *scene.shapes[static_cast<size_t>(hit.primitive)].as<InstanceShape>(), r, hit);
            if (const TriangleMesh* mesh = shape.as<TriangleMesh>())
                return mesh->intersectTriangle(hit.element, r, 0, 1e30, hit);
            return shape.intersect(r, 0, 1e30, hit);
        };
        shading = std::make_unique<ShadingContext>(renderer.m_scene, std::move(rays),
                                                   renderer.m_settings.shadows);
    }
    BandState(const BandState&) = delete;
    BandState& operator=(const BandState&) = delete;

    RenderStats& stats;
    std::unique_ptr<ShadingContext> shading;
    std::vector<Sample> pixel; // one pixel's samples, as they are taken
    ShadingShare share;        // coarse shading rates: shadings shared across a band
};

struct Renderer::RowSamples {
    // What the filter needs of a sample; the named outputs are kept apart, when there are any.
    struct Kept {
        double x, y;
        float rgba[4];
        float z;
    };
    int r0 = 0, r1 = 0;              // the rows sampled
    std::vector<Kept> samples;       // of the pixels, one pixel after the other
    std::vector<float> outputs;      // per kept sample: its named outputs
    std::vector<size_t> firstSample; // per pixel, then the end
};

void Renderer::renderRows(int y0, int y1, Image& image, RenderStats& stats) const {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, image.height);
    if (y0 >= y1)
        return;
    BandState state(*this, stats);
    RowSamples rows;
    const int ry = m_settings.adaptive ? 0 : m_filterReach[1];
    sampleRows(y0 - ry, y1 + ry, image.width, rows, state);
    const RowSamples* parts[] = {&rows};
    filterRows(y0, y1, image, parts, 1, *state.shading);
}

void Renderer::sampleRows(int r0, int r1, int width, RowSamples& into, BandState& state) const {
    ShadingContext& shading = *state.shading;
    shading.beginBand();
    RenderStats& stats = state.stats;
    const int rx = m_settings.adaptive ? 0 : m_filterReach[0];
    const int fx0 = m_crop[0], fy0 = m_crop[1]; // image pixel (0, 0) in the full picture
    const int bandW = width + 2 * rx, bandH = r1 - r0;
    const size_t outWidth = static_cast<size_t>(std::max(m_outputChannels, 0));
    auto& samples = into.samples;
    std::vector<size_t>& firstSample = into.firstSample;
    into.r0 = r0;
    into.r1 = r1;
    samples.clear();
    into.outputs.clear();
    firstSample.clear();
    state.share.clear();
    // Room for the rows' samples at once: grown by doubling, each thread would touch (and
    // fault in) about twice the memory, and the page faults of all threads contend.
    const Camera& c = m_scene.camera;
    const size_t perPixel =
        static_cast<size_t>(m_settings.adaptive ? std::max(m_settings.maxSamples, 1)
                                                : std::max(m_settings.samplesAcross(c), 1) *
                                                      std::max(m_settings.samplesDown(c), 1));
    const size_t pixels = static_cast<size_t>(bandW) * static_cast<size_t>(bandH);
    const size_t most = std::min(pixels * perPixel, size_t{1} << 22); // adaptive can ask a lot
    samples.reserve(most);
    into.outputs.reserve(most * outWidth);
    firstSample.reserve(pixels + 1);
    state.share.reserve(most);
    for (int j = 0; j < bandH; ++j)
        for (int i = 0; i < bandW; ++i) {
            firstSample.push_back(samples.size());
            state.pixel.clear();
            pixelSamples(fx0 - rx + i, fy0 + r0 + j, state.pixel, stats, shading, state.share);
            for (const Sample& s : state.pixel) {
                samples.push_back({s.x, s.y, {s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]}, s.z});
                into.outputs.insert(into.outputs.end(), s.out, s.out + outWidth);
            }
        }
    firstSample.push_back(samples.size());
}

void Renderer::filterRows(int y0, int y1, Image& image, const RowSamples* const* parts, int count,
                          ShadingContext& shading) const {
    // The imager's random() starts its sequence anew for each band, as the surfaces' do.
    shading.beginBand();
    const int rx = m_settings.adaptive ? 0 : m_filterReach[0];
    const int ry = m_settings.adaptive ? 0 : m_filterReach[1];
    const int fx0 = m_crop[0], fy0 = m_crop[1];
    const size_t bandW = static_cast<size_t>(image.width + 2 * rx);
    const int outputs = std::min(image.outputChannels, m_outputChannels);
    const size_t outWidth = static_cast<size_t>(std::max(m_outputChannels, 0));
    const bool plainBox = rx == 0 && ry == 0 && m_scene.camera.filter == FilterKind::Box;
    // Per row the filter reaches from a pixel of row y (j = -ry to ry): its part, and the
    // first cell of the row in that part.
    const RowSamples* rowPart[17];
    size_t rowCell[17];
    for (int y = y0; y < y1; ++y) {
        for (int j = -ry; j <= ry; ++j) {
            const int r = y + j;
            const RowSamples* p = nullptr;
            for (int k = 0; k < count && !p; ++k)
                if (parts[k] && parts[k]->r0 <= r && r < parts[k]->r1)
                    p = parts[k];
            if (!p)
                throw std::logic_error("rendrib: a row the pixel filter reaches was not sampled");
            rowPart[j + ry] = p;
            rowCell[j + ry] = static_cast<size_t>(r - p->r0) * bandW;
        }
        for (int x = 0; x < image.width; ++x) {
            double sum[4] = {0, 0, 0, 0}, weight = 0;
            double outSum[kMaxOutputChannels] = {};
            float depth = Image::kNoDepth;
            double cx = fx0 + x + 0.5, cy = fy0 + y + 0.5;
            for (int j = -ry; j <= ry; ++j) {
                const RowSamples& part = *rowPart[j + ry];
                for (int i = -rx; i <= rx; ++i) {
                    const size_t cell = rowCell[j + ry] + static_cast<size_t>(x + rx + i);
                    for (size_t n = part.firstSample[cell]; n < part.firstSample[cell + 1]; ++n) {
                        const RowSamples::Kept& s = part.samples[n];
                        double w = plainBox ? 1 : filterWeight(s.x - cx, s.y - cy);
                        if (w == 0)
                            continue;
                        for (int k = 0; k < 4; ++k)
                            sum[k] += w * s.rgba[k];
                        for (int k = 0; k < outputs; ++k)
                            outSum[k] += w * part.outputs[n * outWidth + static_cast<size_t>(k)];
                        weight += w;
                        if (i == 0 && j == 0)
                            depth = std::min(depth, s.z);
                    }
                }
            }
            float* px = image.pixel(x, y);
            for (int k = 0; k < 4; ++k)
                px[k] = weight != 0 ? static_cast<float>(sum[k] / weight) : 0.0f;
            finishPixel(px, cx, cy, shading);
            image.depth(x, y) = depth;
            if (outputs > 0) {
                float* o = image.output(x, y);
                for (int k = 0; k < outputs; ++k)
                    o[k] = weight != 0 ? static_cast<float>(outSum[k] / weight) : 0.0f;
            }
        }
    }
}

void Renderer::render(Image& image, RenderStats& stats, int threads,
                      const RowsDone& rowsDone) const {
    image.resize(width(), height(), m_outputChannels);
    const int h = image.height;
    if (h <= 0 || image.width <= 0)
        return;
    // The rows are cut into bands, which the threads take one after the other from a shared
    // counter, so that a thread that is free takes the next band whatever the others do. Each
    // band samples its own rows only (the first and the last also the rows the filter reaches
    // outside the picture); a band is filtered by the thread that finishes the last of it and
    // its two neighbours, so no row is sampled twice. The bands are the same for any number of
    // threads, and each is sampled with its shading state started anew, so the picture is too.
    const int ry = m_settings.adaptive ? 0 : m_filterReach[1];
    // Short bands, so that a few heavy rows are shared out too; no shorter than the filter
    // reaches, so that a band's filter needs only its neighbours' samples.
    const int band = std::max(4, m_filterReach[1]);
    const int bands = (h + band - 1) / band;
    threads = std::clamp(threads, 1, bands);
    auto firstRow = [&](int k) { return k == 0 ? -ry : k * band; };
    auto endRow = [&](int k) { return k == bands - 1 ? h + ry : (k + 1) * band; };
    auto around = [&](int k) { return 1 + (k > 0 ? 1 : 0) + (k < bands - 1 ? 1 : 0); };
    std::vector<std::unique_ptr<RowSamples>> parts(static_cast<size_t>(bands));
    // Per band: how many of it and its neighbours are sampled, and how many are filtered.
    std::unique_ptr<std::atomic<int>[]> sampled(new std::atomic<int>[static_cast<size_t>(bands)]);
    std::unique_ptr<std::atomic<int>[]> filtered(new std::atomic<int>[static_cast<size_t>(bands)]);
    for (int k = 0; k < bands; ++k) {
        sampled[static_cast<size_t>(k)] = 0;
        filtered[static_cast<size_t>(k)] = 0;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    // Sample lists whose band is filtered with both neighbours, for the next band to reuse.
    std::mutex spareLock;
    std::vector<std::unique_ptr<RowSamples>> spare;
    auto part = [&](int k) {
        return k >= 0 && k < bands ? parts[static_cast<size_t>(k)].get() : nullptr;
    };
    auto filterBand = [&](int k, BandState& state) {
        const RowSamples* near[] = {part(k - 1), part(k), part(k + 1)};
        const int y0 = k * band, y1 = std::min(y0 + band, h);
        filterRows(y0, y1, image, near, 3, *state.shading);
        if (rowsDone)
            rowsDone(y0, y1);
        for (int m = std::max(k - 1, 0); m <= std::min(k + 1, bands - 1); ++m)
            if (filtered[static_cast<size_t>(m)].fetch_add(1, std::memory_order_acq_rel) + 1 ==
                around(m)) {
                std::lock_guard lock(spareLock);
                spare.push_back(std::move(parts[static_cast<size_t>(m)]));
            }
    };
    auto takeBands = [&](BandState& state) {
        for (int k; !failed.load(std::memory_order_relaxed) &&
                    (k = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
            std::unique_ptr<RowSamples> rows;
            {
                std::lock_guard lock(spareLock);
                if (!spare.empty()) {
                    rows = std::move(spare.back());
                    spare.pop_back();
                }
            }
            if (!rows)
                rows = std::make_unique<RowSamples>();
            sampleRows(firstRow(k), endRow(k), image.width, *rows, state);
            parts[static_cast<size_t>(k)] = std::move(rows);
            ++state.stats.bands;
            // The acquire-release count hands the samples written here to the thread that
            // filters a band with them.
            for (int m = std::max(k - 1, 0); m <= std::min(k + 1, bands - 1); ++m)
                if (sampled[static_cast<size_t>(m)].fetch_add(1, std::memory_order_acq_rel) + 1 ==
                    around(m))
                    filterBand(m, state);
        }
    };
    if (threads == 1) {
        BandState state(*this, stats);
        takeBands(state);
        stats.busyThreads = std::max<uint64_t>(stats.busyThreads, 1);
        return;
    }
    std::vector<RenderStats> partial(static_cast<size_t>(threads));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    auto work = [&](int t) {
        try {
            // Counted on the thread's own stack: neighbouring entries of `partial` share cache
            // lines, and the counters change at every ray.
            RenderStats counted;
            BandState state(*this, counted);
            takeBands(state);
            partial[static_cast<size_t>(t)] = counted;
        } catch (...) {
            failures[static_cast<size_t>(t)] = std::current_exception();
            failed = true;
        }
    };
    int t = 1;
    try {
        for (; t < threads; ++t)
            pool.emplace_back(work, t);
    } catch (const std::system_error&) {
        // No more threads to be had: this one takes the remaining bands.
    }
    work(0);
    for (auto& th : pool)
        th.join();
    for (const auto& f : failures)
        if (f)
            std::rethrow_exception(f);
    uint64_t busy = 0;
    for (const auto& p : partial) {
        busy += p.bands > 0 ? 1 : 0;
        stats.add(p);
    }
    stats.busyThreads = std::max(stats.busyThreads, busy);
}

} // namespace lumenfold::rib
