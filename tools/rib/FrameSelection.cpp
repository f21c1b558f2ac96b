/*
 * Follows frame and world nesting by request name and decides which requests are executed. admit
 * updates the state before a request runs; done, called afterwards for the same request, reads
 * that state and fires onEnd once the closing request has been carried out.
 */
#include "FrameSelection.h"

#include <algorithm>

namespace lumenfold::rib {

void FrameSelector::begin(int frame) {
    m_number = frame;
    m_skipping = !selects(frame);
    if (m_skipping)
        return;
    m_running = true;
    m_any = true;
    if (onBegin)
        onBegin(frame);
}

bool FrameSelector::admit(const Request& r) {
    const std::string& n = r.name;
    if (n == "FrameBegin" && !m_inFrame && !m_inWorld) {
        m_inFrame = true;
        // The number as the interpreter takes it; without one, the one after the last.
        int frame = m_number + 1;
        // A number outside the clamp would overflow the cast to int, which is undefined.
        if (!r.args.empty() && r.args[0].kind == Arg::Number)
            frame = static_cast<int>(std::clamp(r.args[0].numbers[0], -1e9, 1e9));
        begin(frame);
        return true; // the frame's block is kept, so the state it saves is restored at its end
    }
    if (n == "WorldBegin" && !m_inWorld) {
        m_inWorld = true;
        if (!m_inFrame) {
            m_bareWorld = true;
            begin(++m_bareWorlds);
        }
        return !m_skipping;
    }
    if (n == "WorldEnd" && m_inWorld) {
        m_inWorld = false;
        if (!m_skipping)
            return true;
        // A skipped bare world is closed here because done follows admitted requests alone. One
        // that runs keeps the flag, which is how done recognises that its WorldEnd ends a frame.
        if (m_bareWorld) {
            m_bareWorld = false;
            m_skipping = false;
        }
        return false;
    }
    if (n == "FrameEnd" && m_inFrame && !m_inWorld) {
        m_inFrame = false;
        m_skipping = false;
        return true;
    }
    return !(m_skipping && m_inWorld) || n == "Declare";
}

void FrameSelector::done(const Request& r) {
    bool ends =
        (r.name == "FrameEnd" && !m_inFrame) || (r.name == "WorldEnd" && m_bareWorld && !m_inWorld);
    if (!ends)
        return;
    if (r.name == "WorldEnd")
        m_bareWorld = false;
    if (!m_running)
        return;
    m_running = false;
    if (onEnd)
        onEnd(m_number);
}

} // namespace lumenfold::rib
