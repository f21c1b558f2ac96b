// Feeds arbitrary bytes to the RIB reader and interpreter and renders each frame small.
#include "Interpreter.h"
#include "Renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace lumenfold::rib;

namespace {
char g_emptyDir[] = "/tmp/fuzz_rib-XXXXXX";
}

// ReadArchive opens files relative to the current folder: run in an empty one, removed at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (::mkdtemp(g_emptyDir) == nullptr || ::chdir(g_emptyDir) != 0)
        std::abort();
    std::atexit([] { ::rmdir(g_emptyDir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Interpreter interp(
        [](Scene& scene) {
            // Keep the picture tiny so that every input is rendered quickly.
            scene.camera.width = std::min(scene.camera.width, 12);
            scene.camera.height = std::min(scene.camera.height, 12);
            scene.camera.samplesX = std::min(scene.camera.samplesX, 2);
            scene.camera.samplesY = std::min(scene.camera.samplesY, 2);
            if (scene.shapes.size() > 2000)
                scene.shapes.resize(2000);
            Renderer renderer(scene, {});
            Image image;
            RenderStats stats;
            renderer.render(image, stats);
        },
        [](int, const std::string&) {});
    try {
        interp.run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const RibError&) {
    }
    return 0;
}
