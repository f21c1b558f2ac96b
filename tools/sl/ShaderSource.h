#pragma once

#include "ShaderInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::sl {

// Result of reading a shading-language source: the shader and any warnings (line, text).
struct CompileResult {
    ShaderInfo shader;
    std::vector<std::pair<int, std::string>> warnings;
};

// Reads a shading-language source: its one shader's type, name and formal parameters with their
// constant defaults, and checks that the rest of the file is balanced (braces, parentheses,
// brackets, strings, comments). Throws SourceError on the first fault.
CompileResult compileShaderSource(std::string_view source);

} // namespace lumenfold::sl
