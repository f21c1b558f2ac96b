#pragma once

#include "Renderer.h"

#include <string>

namespace lumenfold::rib {

// Writes an 8-bit TIFF (RGBA with associated alpha, or RGB) with libtiff. The picture goes to a
// temporary file next to the target that is renamed over it only when complete. On failure
// returns false with the reason in error.
bool writeTiff(const std::string& path, const Image& image, bool alpha, std::string& error);

// The picture as text, one character per pixel from dark " " to bright "@", a line per row.
std::string asciiArt(const Image& image);

} // namespace lumenfold::rib
