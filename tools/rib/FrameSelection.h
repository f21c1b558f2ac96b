#pragma once

#include "RibReader.h"

#include <functional>
#include <optional>

namespace lumenfold::rib {

// Follows the frames of a stream request by request (the requests of the stream itself, not
// those of its archives and objects) and picks the frames that are run: all, or those whose
// FrameBegin number lies in a range. A world outside any FrameBegin is a frame of its own,
// numbered 1, 2, ... in order. Requests of a frame that is not run are skipped inside its
// world (except Declare, which holds for the whole stream); outside it they run, so that
// options, objects and texture files still reach the frames that follow.
class FrameSelector {
public:
    FrameSelector() = default;
    FrameSelector(int first, int last)
        : m_range(std::make_pair(first, last)) {}

    // Told when a frame that is run begins and when it has ended (after its pictures).
    std::function<void(int frame)> onBegin, onEnd;

    // Whether the request is to be executed; called before it would be.
    bool admit(const Request& r);
    // Called after an admitted request was executed without a fault.
    void done(const Request& r);

    // The number of the frame being run (begun and not yet ended).
    std::optional<int> current() const {
        return m_running ? std::optional<int>(m_number) : std::nullopt;
    }
    // Whether any frame was begun that is run.
    bool selectedAny() const { return m_any; }
    bool hasRange() const { return m_range.has_value(); }
    std::pair<int, int> range() const { return m_range.value_or(std::make_pair(0, 0)); }

private:
    bool selects(int frame) const {
        return !m_range || (frame >= m_range->first && frame <= m_range->second);
    }
    void begin(int frame);

    std::optional<std::pair<int, int>> m_range;
    bool m_inFrame = false, m_inWorld = false;
    bool m_bareWorld = false; // the world open is outside any FrameBegin
    bool m_skipping = false;  // the frame open is not run
    bool m_running = false;   // the frame open is run and has begun
    bool m_any = false;
    int m_number = 0;     // of the frame open, or the last one
    int m_bareWorlds = 0; // worlds outside FrameBegin so far
};

} // namespace lumenfold::rib
