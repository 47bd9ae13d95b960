#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

// CLOCK_MONOTONIC in nanoseconds, and a sleep to a point on it that a tick's signal cannot cut
// short: the one clock of the timers, the driver's waits and the simulated chip.
namespace monotonic {

inline int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline void sleepUntilNs(int64_t deadlineNs) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(deadlineNs / 1000000000LL);
    t.tv_nsec = static_cast<long>(deadlineNs % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

}  // namespace monotonic
