#pragma once

#include "Builtins.h"

#include <vector>

namespace lumenfold::sl {

// The built-ins of one area, added to the table the compiler and the machine share.
void addRayBuiltins(std::vector<Builtin>& table);
void addPointCloudBuiltins(std::vector<Builtin>& table);

} // namespace lumenfold::sl
