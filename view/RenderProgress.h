#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace lumenfold {

// Follows a renderer's standard output: the progress lines of the toolchain's pattern (one
// capture: the per cent) and rendrib's frame lines ("rendrib: frame N begin" / "end"). Bytes may
// arrive in any pieces; a line counts once it is complete.
class RenderProgress {
public:
    // An empty or invalid pattern reads no progress (frame lines still count).
    explicit RenderProgress(const QString& pattern, qint64 startMs = 0);

    // Reads a piece of output that arrived at nowMs; true when the progress or frame changed.
    bool feed(const QByteArray& bytes, qint64 nowMs);

    // The current frame's share done, 0 .. 100; empty before the first progress line.
    std::optional<double> percent() const { return m_percent; }
    // The frame being rendered (its FrameBegin number), 0 before the first frame line.
    int frame() const { return m_frame; }
    int framesDone() const { return m_framesDone; }
    qint64 elapsedMs(qint64 nowMs) const { return nowMs - m_startMs; }
    // Time left on the current frame from its pace so far; empty without progress.
    std::optional<qint64> remainingMs(qint64 nowMs) const;

private:
    void line(const QString& text, qint64 nowMs);

    QRegularExpression m_pattern;
    QByteArray m_partial;
    std::optional<double> m_percent;
    int m_frame = 0;
    int m_framesDone = 0;
    qint64 m_startMs = 0;
    qint64 m_frameStartMs = 0;
    qint64 m_lastMs = 0;
};

// "1:05", "12 s": a duration for the status bar.
QString durationText(qint64 ms);

} // namespace lumenfold
