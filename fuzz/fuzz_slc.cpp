// Feeds arbitrary bytes to the compiled-shader reader and the report; whatever it accepts is run
// once on one point and on three (with derivatives), with a renderer that offers nothing.
#include "Report.h"
#include "SlcFile.h"
#include "Vm.h"

#include <cstddef>
#include <cstdint>

using namespace lumenfold::sl;

namespace {

class NoRenderer : public ShadingServices {
public:
    void runLights(Exec&, std::vector<LightSample>&) override {}
    void shadow(Exec&, LightSample&, int) override {}
    bool spaceMatrix(std::string_view, std::string_view, float*) override { return false; }
    void trace(Exec&, int, const float*, const float*, float out[3]) override {
        out[0] = out[1] = out[2] = 0;
    }
    float depth(const float*) override { return 0; }
    void texture(std::string_view, int, float, float, float, float, float* out, int n) override {
        for (int k = 0; k < n; ++k)
            out[k] = 0;
    }
    void environment(std::string_view, int, const float*, float, float* out, int n) override {
        for (int k = 0; k < n; ++k)
            out[k] = 0;
    }
    float shadowMap(std::string_view, const float*, float, float) override { return 0; }
    bool query(Exec&, int, std::string_view, std::string_view, std::string_view, char, int,
               float*, std::string*) override {
        return false;
    }
    void print(const std::string&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CompiledShader s;
    try {
        s = readCompiledShader(std::string_view(reinterpret_cast<const char*>(data), size));
        formatReport(s.info, "x");
    } catch (const SourceError&) {
        return 0;
    }
    if (s.program.empty())
        return 0;
    ParamValues values;
    for (const auto& p : s.info.params) {
        values.numbers.emplace_back(p.numbers.begin(), p.numbers.end());
        values.strings.push_back(p.strings);
    }
    NoRenderer none;
    for (int lanes : {1, 3}) {
        Exec x(s.program, s.match, s.info.name, lanes);
        x.setParams(&values);
        try {
            x.run(&none);
        } catch (const ShaderError&) {
        }
    }
    return 0;
}
