#pragma once

#include "ShaderInfo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::sl {

// The inspector's report: the type word and the shader as named, then two lines per parameter
// (descriptor, default) and a closing empty line.
std::string formatReport(const ShaderInfo& shader, std::string_view asNamed);

// The type text of a parameter as the report shows it ("uniform float", "output varying color").
std::string typeText(const ShaderParam& p);

// The default text of a parameter as the report shows it (0.5, "rgb" [1 0.5 0], "", [0 0 1]).
std::string defaultText(const ShaderParam& p);

// Folders of a shader search path; both ';' and ':' separate them, empty pieces are dropped.
std::vector<std::string> splitSearchPath(std::string_view path);

// The compiled shader's file name for a name on the inspector's command line: ".slc" appended
// unless it already ends so.
std::string compiledShaderFileName(std::string_view arg);

// The file of a compiled shader named as on the inspector's command line: PATH with ".slc"
// appended unless it already ends so; a bare name (no '/') is looked up in the search path's
// folders and then in the current folder. Empty when no such file exists.
std::optional<std::string> findCompiledShader(std::string_view arg, std::string_view searchPath);

} // namespace lumenfold::sl
