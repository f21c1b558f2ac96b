// Reading large requests: one Polygon of N vertices (a circle), read and turned into triangles
// without rendering. The time should grow linearly with N.
#include "Interpreter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace lumenfold;

namespace {

std::string polygonScene(int vertices) {
    std::string rib = "WorldBegin\nPolygon \"P\" [";
    char buf[96];
    for (int k = 0; k < vertices; ++k) {
        double a = 2 * M_PI * k / vertices;
        std::snprintf(buf, sizeof buf, "%.6f %.6f 1 ", std::cos(a), std::sin(a));
        rib += buf;
    }
    rib += "]\nWorldEnd\n";
    return rib;
}

void BM_LargePolygon(benchmark::State& state) {
    const std::string rib = polygonScene(static_cast<int>(state.range(0)));
    size_t shapes = 0;
    for (auto _ : state) {
        rib::Interpreter interp([&](rib::Scene& scene) { shapes = scene.elementCount(); }, nullptr);
        interp.run(rib);
    }
    state.counters["shapes"] = static_cast<double>(shapes);
    state.counters["MB"] = static_cast<double>(rib.size()) / 1e6;
}

} // namespace

BENCHMARK(BM_LargePolygon)
    ->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
