#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace lumenfold {

// The finished frames of a series that arrive one by one and in any order (the frames of a farm
// submission as they end): each frame's picture file, the frames in number order, and the frame
// shown. The shown frame follows the newest arrival until the user picks another; only paths
// are held, so a series of 100,000 frames stays small and no picture is read here.
class FrameSeries {
public:
    // Adds a finished frame, or a new picture of one already there.
    void add(int frame, const QString& path);

    bool isEmpty() const { return m_frames.empty(); }
    int count() const { return int(m_frames.size()); }
    bool contains(int frame) const { return m_paths.contains(frame); }
    // The frame shown and its picture (meaningless while empty).
    int shownFrame() const { return m_shown; }
    QString shownPath() const { return m_paths.value(m_shown); }
    // Where the shown frame is among the frames in number order, from 0.
    int position() const;
    int frameAt(int position) const { return m_frames.at(std::size_t(position)); }
    // Whether the shown frame is the newest arrival, and the next arrival will be shown.
    bool following() const { return m_following; }

    // The user's choices: each stops following. False when frame is not in the series.
    bool show(int frame);
    void showPosition(int position);
    // Steps through the frames in number order; at either end it wraps round when loop is set,
    // else it stays and returns false.
    bool step(int delta, bool loop);
    // Shows the newest arrival, and each one after it.
    void follow();

private:
    std::vector<int> m_frames; // in number order
    QHash<int, QString> m_paths;
    int m_newest = 0;
    int m_shown = 0;
    bool m_following = true;
};

} // namespace lumenfold
