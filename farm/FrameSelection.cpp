/*
 * Converts between a user's choice of frames, a list of frame numbers and the text of a Slurm
 * array. pick narrows a scene's frames to a selection, ArraySpec writes such a list as compactly
 * as it can, falling back on RangeList, and ParseArraySpec turns array text back into numbers.
 */
#include "FrameSelection.h"

#include <QStringList>

namespace lumenfold::farm {

QList<int> FrameSelection::pick(const QList<int>& available) const {
    if (all)
        return available;
    QList<int> out;
    const int by = step > 0 ? step : 1;
    for (int n : available) {
        // Steps count from first, not from the first available frame: 2 to 10 by 3 takes 2, 5 and
        // 8. The 64-bit difference cannot overflow.
        if (n >= first && n <= last && (qint64(n) - first) % by == 0)
            out.append(n);
    }
    return out;
}

QString ArraySpec(const QList<int>& frames, int limit) {
    QString text;
    if (frames.size() >= 2) {
        const qint64 step = qint64(frames.at(1)) - frames.at(0);
        bool even = step > 0;
        // One uneven gap ends the check: 1,3,5 becomes "1-5:2", but 1,3,6 goes to RangeList.
        for (qsizetype i = 2; even && i < frames.size(); ++i)
            even = qint64(frames.at(i)) - frames.at(i - 1) == step;
        if (even) {
            text = QStringLiteral("%1-%2").arg(frames.first()).arg(frames.last());
            if (step > 1)
                text += QStringLiteral(":%1").arg(step);
        }
    }
    if (text.isEmpty())
        text = RangeList(frames);
    // Only "%1" is a place marker, so the first per cent sign stays: a limit of 4 adds "%4".
    if (limit > 0)
        text += QStringLiteral("%%1").arg(limit);
    return text;
}

QString RangeList(const QList<int>& frames) {
    QStringList pieces;
    for (qsizetype i = 0; i < frames.size();) {
        qsizetype j = i;
        while (j + 1 < frames.size() && frames.at(j + 1) == frames.at(j) + 1)
            ++j;
        pieces.append(j == i ? QString::number(frames.at(i))
                             : QStringLiteral("%1-%2").arg(frames.at(i)).arg(frames.at(j)));
        i = j + 1;
    }
    return pieces.join(u',');
}

// A single bad piece empties the whole result, so a caller never gets part of an array. The limit
// after "%" is dropped.
QList<int> ParseArraySpec(const QString& text) {
    QList<int> frames;
    const QString body = text.section(u'%', 0, 0);
    for (const QString& piece : body.split(u',')) {
        bool ok = false;
        const QString range = piece.section(u':', 0, 0);
        const int step = piece.contains(u':') ? piece.section(u':', 1).toInt(&ok) : 1;
        if (piece.contains(u':') && (!ok || step < 1))
            return {};
        const int first = range.section(u'-', 0, 0).toInt(&ok);
        if (!ok)
            return {};
        const int last = range.contains(u'-') ? range.section(u'-', 1).toInt(&ok) : first;
        if (!ok || last < first)
            return {};
        // The 64-bit counter can step past the largest int, so the loop ends even when last is
        // that value.
        for (qint64 n = first; n <= last; n += step)
            frames.append(int(n));
    }
    return frames;
}

} // namespace lumenfold::farm
