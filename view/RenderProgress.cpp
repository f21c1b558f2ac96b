/*
 * Turns a renderer's output into a percentage, a frame number and a count of finished frames.
 * feed() gathers bytes until a line is complete and hands it to line(), which tries the frame
 * lines first and then the caller's pattern. Callers pass in the time, which remainingMs() needs
 * on the same clock as feed().
 */
#include "RenderProgress.h"

#include <QCoreApplication>

namespace lumenfold {

namespace {
// A line longer than this is no progress line; it is dropped rather than kept growing.
constexpr qsizetype kLongestLine = 4096;
const QRegularExpression kFrameLine(QStringLiteral("^rendrib: frame (-?\\d+) (begin|end)\\s*$"));
} // namespace

RenderProgress::RenderProgress(const QString& pattern, qint64 startMs)
    : m_pattern(pattern)
    , m_startMs(startMs)
    , m_frameStartMs(startMs)
    , m_lastMs(startMs) {
    // The empty expression stands for "no pattern". It is valid and would match any text, so
    // line() tests for it.
    if (pattern.isEmpty() || !m_pattern.isValid() || m_pattern.captureCount() < 1)
        m_pattern = QRegularExpression();
}

bool RenderProgress::feed(const QByteArray& bytes, qint64 nowMs) {
    const auto before = std::make_tuple(m_percent, m_frame, m_framesDone);
    m_partial += bytes;
    qsizetype from = 0;
    // Decoding whole lines keeps a UTF-8 character split between two pieces intact.
    for (qsizetype end; (end = m_partial.indexOf('\n', from)) >= 0; from = end + 1)
        line(QString::fromUtf8(m_partial.constData() + from, end - from), nowMs);
    m_partial.remove(0, from);
    if (m_partial.size() > kLongestLine)
        m_partial.clear();
    m_lastMs = nowMs;
    return before != std::make_tuple(m_percent, m_frame, m_framesDone);
}

void RenderProgress::line(const QString& text, qint64 nowMs) {
    QString t = text;
    if (t.endsWith(u'\r'))
        t.chop(1);
    if (const auto m = kFrameLine.match(t); m.hasMatch()) {
        if (m.captured(2) == QLatin1String("begin")) {
            m_frame = m.captured(1).toInt();
            m_frameStartMs = nowMs;
            // The old frame's percentage would give a false estimate against the new start time.
            m_percent.reset();
        } else {
            ++m_framesDone;
        }
        return;
    }
    if (!m_pattern.isValid() || m_pattern.pattern().isEmpty())
        return;
    if (const auto m = m_pattern.match(t); m.hasMatch()) {
        bool ok = false;
        const double p = m.captured(1).toDouble(&ok);
        if (ok && p >= 0 && p <= 100)
            m_percent = p;
    }
}

std::optional<qint64> RenderProgress::remainingMs(qint64 nowMs) const {
    if (!m_percent || *m_percent <= 0)
        return std::nullopt;
    // Assumes a steady pace: 25 per cent after 30 s leaves 30 * 75 / 25 = 90 s.
    const double spent = double(nowMs - m_frameStartMs);
    return qint64(spent * (100.0 - *m_percent) / *m_percent);
}

QString durationText(qint64 ms) {
    // Rounds before choosing the form, so 59600 ms gives "1:00"; 3725000 ms gives "1:02:05".
    const qint64 s = (ms + 500) / 1000;
    if (s < 60)
        return QCoreApplication::translate("RenderProgress", "%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace lumenfold
