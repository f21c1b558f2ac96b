#pragma once

#include <sched.h>

#include <algorithm>
#include <thread>

namespace lumenfold::rib {

// The cores this process may run on. Its CPU affinity counts first: a Slurm task or `taskset`
// gives a frame fewer cores than the machine has, and more threads than that only take turns.
inline int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int n = CPU_COUNT(&set); n > 0)
            return n;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace lumenfold::rib
