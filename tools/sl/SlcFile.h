#pragma once

#include "ShaderInfo.h"

#include <string>
#include <string_view>

namespace lumenfold::sl {

// The compiled shader file (.slc): a versioned text format, described in tools/README.md.
std::string writeSlc(const ShaderInfo& shader);

// Reads a compiled shader; throws SourceError (with the line) when the text is not one.
ShaderInfo readSlc(std::string_view text);

} // namespace lumenfold::sl
