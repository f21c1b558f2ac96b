// The shader compiler on a generated source of 20,000 lines: functions called from the body,
// loops, conditionals, arrays, polymorphic calls, texture look-ups and lighting.
#include "ShaderSource.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace lumenfold;

namespace {

std::string largeShader(int lines) {
    std::string s =
        "float ramp(float x; float lo; float hi) {\n"
        "    return clamp((x - lo) / (hi - lo), 0, 1);\n}\n"
        "color tint(color c; float k) {\n    return mix(c, color (1, 0.5, 0.25), k);\n}\n"
        "surface big(float Kd = 0.5; string map = \"\"; float w[3] = {1, 2, 3}) {\n"
        "    normal Nf = faceforward(normalize(N), I);\n"
        "    color c = 0; float a = 0, b = 1; float i;\n"
        "    uniform float fmt[3];\n";
    int line = 10;
    for (int k = 0; line < lines - 2; ++k) {
        switch (k % 8) {
        case 0:
            s += "    a = a * 0.999 + sin(s * " + std::to_string(k % 17 + 1) + ") * 0.5;\n";
            line += 1;
            break;
        case 1:
            s += "    c += tint(Cs, ramp(a, -1, 1)) * noise(P * " + std::to_string(k % 5 + 1) +
                 ");\n";
            line += 1;
            break;
        case 2:
            s += "    if (a > b) {\n        b = a;\n    } else {\n        b = b * 0.5 + w[1];\n"
                 "    }\n";
            line += 5;
            break;
        case 3:
            s += "    for (i = 0; i < 3; i += 1) {\n        a += w[i] * t;\n    }\n";
            line += 3;
            break;
        case 4:
            s += "    c = c * color \"hsv\" (a, 0.5, 1) + pow(c, 0.5f);\n";
            line += 1;
            break;
        case 5:
            s += "    if (map != \"\") c *= color texture(map, s, t);\n";
            line += 1;
            break;
        case 6:
            s += "    c += Kd * diffuse(Nf) + specular(Nf, -normalize(I), 0.1) * a;\n";
            line += 1;
            break;
        default:
            s += "    b = option(\"Format\", fmt) > 0 ? fmt[0] / (1 + abs(b)) : b;\n";
            line += 1;
            break;
        }
    }
    s += "    Oi = Os;\n    Ci = Os * c * b;\n}\n";
    return s;
}

} // namespace

static void BM_CompileLargeShader(benchmark::State& state) {
    const std::string source = largeShader(static_cast<int>(state.range(0)));
    size_t code = 0;
    for (auto _ : state) {
        sl::CompileResult r = sl::compileShaderSource(source);
        code = r.program.code.size();
        benchmark::DoNotOptimize(r.program.code.data());
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
    state.counters["instructions"] = static_cast<double>(code);
}
BENCHMARK(BM_CompileLargeShader)->Arg(20000)->Unit(benchmark::kMillisecond);
