// The shader library's preview: the sphere with plastic in front of the brick wall, as the RIB
// writer emits it, read and rendered at 160 x 120 with one sample per pixel on one thread.
#include "FileIo.h"
#include "Interpreter.h"
#include "Renderer.h"

#include <benchmark/benchmark.h>

using namespace lumenfold;

static void BM_RenderPreview(benchmark::State& state) {
    std::string rib, error;
    if (!toolio::readFile(LUMENFOLD_SOURCE_DIR "/examples/scenes/preview-sphere.rib", rib, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    rib::RenderSettings settings;
    settings.samplesX = settings.samplesY = 1;
    for (auto _ : state) {
        rib::Image image;
        rib::RenderStats stats;
        rib::Interpreter interp(
            [&](rib::Scene& scene) {
                scene.camera.width = 160;
                scene.camera.height = 120;
                rib::Renderer renderer(scene, settings);
                renderer.render(image, stats, 1);
            },
            nullptr);
        interp.run(rib);
        benchmark::DoNotOptimize(image.rgba.data());
    }
}
BENCHMARK(BM_RenderPreview)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
