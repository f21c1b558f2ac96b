#pragma once

#include "Builtins.h"

#include <vector>

namespace lumenfold::sl {

// The built-ins of one area, added to the table the compiler and the machine share.
void addMathBuiltins(std::vector<Builtin>& table);
void addGeometryBuiltins(std::vector<Builtin>& table);
void addColourBuiltins(std::vector<Builtin>& table);
void addLightingBuiltins(std::vector<Builtin>& table);
void addTextureBuiltins(std::vector<Builtin>& table);
void addMessageBuiltins(std::vector<Builtin>& table);
void addRayBuiltins(std::vector<Builtin>& table);
void addPointCloudBuiltins(std::vector<Builtin>& table);

} // namespace lumenfold::sl
