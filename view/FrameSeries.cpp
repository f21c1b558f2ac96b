/*
 * Keeps m_frames sorted and free of duplicates, with the same frame numbers as the keys of
 * m_paths, so positions can be found by binary search. Arrivals move the shown frame only while
 * following; show, also used by showPosition and step, turns that off.
 */
#include "FrameSeries.h"

#include <algorithm>

namespace lumenfold {

void FrameSeries::add(int frame, const QString& path) {
    if (!m_paths.contains(frame)) {
        // Frames mostly arrive in number order: the insertion is then at the end.
        const auto at = std::lower_bound(m_frames.begin(), m_frames.end(), frame);
        m_frames.insert(at, frame);
    }
    m_paths.insert(frame, path);
    m_newest = frame;
    if (m_following || m_frames.size() == 1)
        m_shown = frame;
}

int FrameSeries::position() const {
    const auto at = std::lower_bound(m_frames.begin(), m_frames.end(), m_shown);
    return int(at - m_frames.begin());
}

bool FrameSeries::show(int frame) {
    if (!m_paths.contains(frame))
        return false;
    m_shown = frame;
    m_following = false;
    return true;
}

void FrameSeries::showPosition(int position) {
    if (m_frames.empty())
        return;
    show(frameAt(std::clamp(position, 0, count() - 1)));
}

bool FrameSeries::step(int delta, bool loop) {
    if (m_frames.size() < 2)
        return false;
    int next = position() + delta;
    if (next < 0 || next >= count()) {
        if (!loop)
            return false;
        // In C++ the remainder of a negative number is not positive, hence the second step: with 5
        // frames, -2 gives -2, then 3, the fourth frame.
        next = ((next % count()) + count()) % count();
    }
    show(frameAt(next));
    return true;
}

void FrameSeries::follow() {
    m_following = true;
    if (!m_frames.empty())
        m_shown = m_newest;
}

} // namespace lumenfold
