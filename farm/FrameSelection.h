#pragma once

#include <QList>
#include <QString>

namespace lumenfold::farm {

// Which frames of a scene to render: all of them, or those from first to last, every step-th.
struct FrameSelection {
    bool all = true;
    int first = 1;
    int last = 1;
    int step = 1;

    // The frames of available (in order) that the selection takes.
    QList<int> pick(const QList<int>& available) const;
};

// A Slurm array of the frames (ascending, distinct): "FIRST-LAST:STEP" when they are evenly
// spaced, else ranges and numbers separated by commas; "%LIMIT" added when limit > 0 (at most
// that many at once).
QString ArraySpec(const QList<int>& frames, int limit);

// The frames (ascending, distinct) as ranges and numbers separated by commas ("1-3,7").
QString RangeList(const QList<int>& frames);

// The frames of a Slurm array ("1-9:2,12%4"); empty when the text is not one.
QList<int> ParseArraySpec(const QString& text);

} // namespace lumenfold::farm
