// Feeds arbitrary bytes to the compiled-shader reader and the report.
#include "Report.h"
#include "SlcFile.h"

#include <cstddef>
#include <cstdint>

using namespace lumenfold::sl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        ShaderInfo s = readSlc(std::string_view(reinterpret_cast<const char*>(data), size));
        formatReport(s, "x");
    } catch (const SourceError&) {
    }
    return 0;
}
