#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace lumenfold::rib {

// Reports how much of a frame is done as lines "rendrib: progress P%" (P with one decimal), at
// most every quarter of a second and once at 100 %. Safe to call from several threads.
class ProgressMeter {
public:
    ProgressMeter(std::function<void(const std::string&)> out, size_t total);

    // Another `count` of the total is done.
    void add(size_t count);

private:
    std::function<void(const std::string&)> m_out;
    size_t m_total;
    size_t m_done = 0;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_last;
    std::mutex m_mutex;
};

} // namespace lumenfold::rib
