// Feeds arbitrary bytes to the shading-language compiler; whatever it compiles must survive the
// compiled file format, code included, unchanged.
#include "Report.h"
#include "ShaderSource.h"
#include "SlcFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumenfold::sl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CompileResult r;
    try {
        r = compileShaderSource(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const SourceError&) {
        return 0;
    }
    if (r.shader.type.empty()) // a library of functions: nothing to write
        return 0;
    std::string slc = writeSlc(r.shader, r.program);
    ShaderInfo back = readCompiledShader(slc).info; // must not throw
    if (formatReport(back, "x") != formatReport(r.shader, "x"))
        std::abort();
    return 0;
}
