#pragma once
// The CPU time the calling thread has used, in seconds. Cost checks measure
// this rather than the wall clock, so a loaded machine (other builds, other
// tests running beside) does not make a linear-time path look slow.

#include <time.h>

namespace tarnwick::testing {

inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace tarnwick::testing
