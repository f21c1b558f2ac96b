#include "ProgressMeter.h"

#include <algorithm>
#include <cstdio>

namespace lumenfold::rib {

ProgressMeter::ProgressMeter(std::function<void(const std::string&)> out, size_t total)
    : m_out(std::move(out))
    , m_total(std::max<size_t>(total, 1))
    , m_last(std::chrono::steady_clock::now()) {}

void ProgressMeter::add(size_t count) {
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_done = std::min(m_total, m_done + count);
    auto now = std::chrono::steady_clock::now();
    bool all = m_done == m_total;
    if (!all && now - m_last < std::chrono::milliseconds(250))
        return;
    m_last = now;
    m_finished = all;
    // Rounded down, so that 100.0 means every pixel.
    double share = static_cast<double>(m_done * 1000 / m_total) / 10;
    char line[48];
    std::snprintf(line, sizeof line, "rendrib: progress %.1f%%\n", share);
    if (m_out)
        m_out(line);
}

} // namespace lumenfold::rib
