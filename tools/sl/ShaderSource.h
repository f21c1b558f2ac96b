#pragma once

#include "Preprocessor.h"
#include "Program.h"
#include "ShaderInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::sl {

struct Warning {
    std::string file;
    int line = 0;
    int column = 0; // 0 when not known
    std::string text;
};

// A compiled shader: what the inspector reports, the code rendrib runs, and any warnings.
struct CompileResult {
    ShaderInfo shader;
    Program program;
    std::vector<Warning> warnings;
};

// Compiles a shading-language source named path: preprocessing, parsing, type checking and code
// generation. Throws SourceError (with the file and line) on the first fault. A source of
// functions only (a library to include) is checked and gives a result whose shader type is
// empty.
CompileResult compileShader(const std::string& path, std::string source,
                            const PreprocessOptions& options);

// The same for a source that includes nothing; errors name the file "source".
CompileResult compileShaderSource(std::string_view source);

// Reads a shader's type, name and formal parameters with their constant defaults; at is the
// index of the type word and is left on the '{' that opens the body.
ShaderInfo readShaderHeader(const std::vector<Token>& tokens, const std::vector<std::string>& files,
                            size_t& at);

// A space written without quotes after a type word, as some compilers accept:
// color rgb (1, 0, 0), point world (0, 0, 1).
bool isUnquotedSpace(std::string_view type, std::string_view word);

} // namespace lumenfold::sl
