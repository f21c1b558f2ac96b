// Heavy scenes at 640 x 480 with 4 x 4 samples per pixel, on 1, 2, 4 and 8 threads: a closed
// subdivision model of 50,176 faces (a torus-shaped control mesh, subdivided once: 200,704
// quads) and a cloud of 100,000 points. The time per frame includes reading the RIB and
// building the scene; render_s is the rendering alone.
#include "Interpreter.h"
#include "Renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

using namespace lumenfold;

namespace {

const char* kCamera = "Format 640 480 1 PixelSamples 4 4 Projection \"perspective\" \"fov\" 40 "
                      "Translate 0 0 8 Rotate -50 1 0 0 WorldBegin "
                      "LightSource \"ambientlight\" 1 \"intensity\" 0.2 "
                      "LightSource \"distantlight\" 2 \"from\" [-1 2 -3] \"to\" [0 0 0] "
                      "Surface \"matte\" ";

std::string subdivisionScene() {
    const int n = 224; // n x n faces around the torus
    std::string rib = kCamera;
    rib += "SubdivisionMesh \"catmull-clark\" [";
    for (int k = 0; k < n * n; ++k)
        rib += "4 ";
    rib += "] [";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int a = j * n + i, b = j * n + (i + 1) % n, c = ((j + 1) % n) * n + (i + 1) % n,
                d = ((j + 1) % n) * n + i;
            rib += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                   std::to_string(d) + " ";
        }
    rib += "] \"P\" [";
    char buf[96];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double u = 2 * M_PI * i / n, v = 2 * M_PI * j / n;
            // A bumpy torus, so the faces differ.
            double r = 0.8 + 0.1 * std::sin(7 * u) * std::cos(5 * v);
            std::snprintf(buf, sizeof buf, "%.5f %.5f %.5f ", (2 + r * std::cos(v)) * std::cos(u),
                          (2 + r * std::cos(v)) * std::sin(u), r * std::sin(v));
            rib += buf;
        }
    rib += "] WorldEnd";
    return rib;
}

std::string pointScene() {
    std::string rib = kCamera;
    rib += "Points \"constantwidth\" 0.03 \"P\" [";
    char buf[96];
    for (int k = 0; k < 100000; ++k) {
        // A spiral galaxy of points, reproducible.
        double t = k * 0.000137, a = k * 2.399963;
        double r = 2.5 * std::sqrt(k / 100000.0);
        std::snprintf(buf, sizeof buf, "%.5f %.5f %.5f ", r * std::cos(a + t),
                      r * std::sin(a + t), 0.2 * std::sin(a * 3));
        rib += buf;
    }
    rib += "] WorldEnd";
    return rib;
}

void renderScene(benchmark::State& state, const std::string& rib) {
    int threads = static_cast<int>(state.range(0));
    size_t primitives = 0;
    double renderSeconds = 0;
    for (auto _ : state) {
        rib::Image image;
        rib::RenderStats stats;
        rib::Interpreter interp(
            [&](rib::Scene& scene) {
                primitives = scene.elementCount();
                rib::Renderer renderer(scene, {});
                auto start = std::chrono::steady_clock::now();
                renderer.render(image, stats, threads);
                renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                               start)
                                     .count();
            },
            nullptr);
        interp.run(rib);
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.counters["primitives"] = static_cast<double>(primitives);
    // The rays alone, without reading the RIB and building the hierarchy (one thread's work).
    state.counters["render_s"] = renderSeconds / static_cast<double>(state.iterations());
}

void BM_HeavySubdivision(benchmark::State& state) {
    static const std::string rib = subdivisionScene();
    renderScene(state, rib);
}

void BM_HeavyPoints(benchmark::State& state) {
    static const std::string rib = pointScene();
    renderScene(state, rib);
}

} // namespace

BENCHMARK(BM_HeavySubdivision)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HeavyPoints)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
