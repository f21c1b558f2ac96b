// A generated height field of N million triangles (one PointsPolygons, shared vertices) rendered
// at 1280 x 720 by the rendrib program itself, on every core: the whole process's wall time,
// CPU time and peak resident size, so that the growth with the mesh is visible. The same for N
// instances of one object of 200,000 triangles (BM_RenderInstancedMesh): the memory should stay
// that of one mesh. The RIB files are written once into LUMENFOLD_BENCH_DIR (default: the
// system's temporary folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// instances: 0 for the mesh alone in the world, else an object instanced that often.
std::string meshFile(long triangles, long instances = 0) {
    const char* dir = std::getenv("LUMENFOLD_BENCH_DIR");
    std::filesystem::path folder = dir ? dir : std::filesystem::temp_directory_path();
    std::string path = (folder / ("lumenfold-mesh-" + std::to_string(triangles) +
                                  (instances ? "x" + std::to_string(instances) : "") + ".rib"))
                           .string();
    if (std::filesystem::exists(path))
        return path;
    const long w = std::lround(std::sqrt(triangles / 2.0 * 16 / 9)), h = triangles / 2 / w;
    std::string tmp = path + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return {};
    std::fputs("Display \"mesh.tif\" \"file\" \"rgba\"\nFormat 1280 720 1\n"
               "Projection \"perspective\" \"fov\" 40\nTranslate 0 0 3 Rotate -60 1 0 0\n",
               f);
    std::fputs(instances ? "ObjectBegin 1\n"
                         : "WorldBegin\nLightSource \"distantlight\" 1 \"from\" [1 1 -1] \"to\" "
                           "[0 0 0]\nSurface \"matte\"\n",
               f);
    std::fputs("PointsPolygons [", f);
    for (long k = 0; k < 2 * w * h; ++k)
        std::fputs("3 ", f);
    std::fputs("] [", f);
    for (long j = 0; j < h; ++j)
        for (long i = 0; i < w; ++i) {
            long a = j * (w + 1) + i, b = a + 1, c = a + w + 1, d = c + 1;
            std::fprintf(f, "%ld %ld %ld %ld %ld %ld ", a, b, d, a, d, c);
        }
    std::fputs("] \"P\" [", f);
    for (long j = 0; j <= h; ++j)
        for (long i = 0; i <= w; ++i) {
            double x = -1.6 + 3.2 * double(i) / double(w), y = -0.9 + 1.8 * double(j) / double(h);
            std::fprintf(f, "%.5f %.5f %.5f ", x, y, 0.05 * std::sin(40 * x) * std::cos(37 * y));
        }
    std::fputs("]\n", f);
    if (instances) {
        // A square grid of smaller copies over the same ground, each turned a little.
        const long side = std::lround(std::ceil(std::sqrt(double(instances))));
        std::fputs("ObjectEnd\nWorldBegin\nLightSource \"distantlight\" 1 \"from\" [1 1 -1] "
                   "\"to\" [0 0 0]\nSurface \"matte\"\n",
                   f);
        for (long k = 0; k < instances; ++k)
            std::fprintf(
                f,
                "AttributeBegin Translate %.5f %.5f 0 Scale %.5f %.5f %.5f Rotate %ld 0 0 1 "
                "ObjectInstance 1 AttributeEnd\n",
                -1.6 + 3.2 * (double(k % side) + 0.5) / double(side),
                -0.9 + 1.8 * (double(k / side) + 0.5) / double(side), 0.9 / double(side),
                0.9 / double(side), 0.9 / double(side), k % 7);
    }
    std::fputs("WorldEnd\n", f);
    if (std::fclose(f) != 0)
        return {};
    std::filesystem::rename(tmp, path);
    return path;
}

void renderFile(benchmark::State& state, long triangles, const std::string& rib) {
    if (rib.empty()) {
        state.SkipWithError("cannot write the generated RIB file");
        return;
    }
    const std::string folder = std::filesystem::path(rib).parent_path().string();
    double peakMB = 0, cpu = 0;
    for (auto _ : state) {
        std::string program = LUMENFOLD_RENDRIB;
        std::vector<char*> argv{program.data(), const_cast<char*>(rib.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        pid_t pid = 0;
        int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            state.SkipWithError("cannot start rendrib");
            return;
        }
        int status = 0;
        struct rusage usage {};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("rendrib failed");
            return;
        }
        peakMB = std::max(peakMB, double(usage.ru_maxrss) / 1024);
        cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    state.counters["peak_rss_MB"] = peakMB;
    state.counters["cpu_s"] = cpu;
    state.counters["bytes_per_triangle"] = peakMB * 1048576 / double(triangles);
}

void BM_RenderLargeMesh(benchmark::State& state) {
    const long triangles = state.range(0) * 1000000L;
    renderFile(state, triangles, meshFile(triangles));
}

void BM_RenderInstancedMesh(benchmark::State& state) {
    const long instances = state.range(0);
    renderFile(state, 200000 * instances, meshFile(200000, instances));
}

} // namespace

BENCHMARK(BM_RenderLargeMesh)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_RenderInstancedMesh)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
