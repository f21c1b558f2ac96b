#pragma once

#include "Picture.h"

#include <QString>

namespace lumenfold {

// Writes a picture as a TIFF in its own precision (8, 16 bit or float, its channels, the one
// named "A" marked as alpha), replacing path only when complete. False with error on failure.
bool WritePictureTiff(const Picture& picture, const QString& path, QString* error);

} // namespace lumenfold
