#pragma once

#include "Picture.h"

#include <QString>

namespace lumenfold {

struct DifferenceResult {
    // Per channel |a - b| in the pictures' own type (float when their types differ); null on
    // failure.
    std::shared_ptr<Picture> picture;
    qint64 differing = 0; // pixels with a channel that differs beyond the tolerance
    qint64 total = 0;
    QString error;

    double share() const { return total ? double(differing) / double(total) : 0.0; }
};

// The difference of two pictures of the same size over the channels they share (the first
// min(a, b) channels). tolerance is on the common 0..1 scale: a pixel differs when any channel
// differs by more. Rows are shared out to threads workers (0: one per core, at most 8). Without
// withPicture only the pixels are counted (no picture is made).
DifferenceResult Difference(const Picture& a, const Picture& b, float tolerance, int threads = 0,
                            bool withPicture = true);

} // namespace lumenfold
