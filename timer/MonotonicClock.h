#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

// CLOCK_MONOTONIC in nanoseconds, and a sleep to a point on it that a tick's signal cannot cut
// short: the one clock of the timers, the driver's waits and the simulated chip.
//
// A replay may step it instead (SteppedClock): then now is what the stepper last set and a sleep
// moves now to its deadline at once, so a recording runs through the same code as fast as the
// CPU allows, the same every time. The programs never step it.
namespace monotonic {

namespace detail {
// The stepped time, ns; negative while the real clock runs. One lock-free word, read in ticks.
inline std::atomic<int64_t> steppedNs{-1};
}  // namespace detail

inline int64_t nowNs() {
    const int64_t stepped = detail::steppedNs.load(std::memory_order_relaxed);
    if (stepped >= 0) return stepped;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline void sleepUntilNs(int64_t deadlineNs) {
    int64_t stepped = detail::steppedNs.load(std::memory_order_relaxed);
    if (stepped >= 0) {
        // Nothing else runs while the replay sleeps: the time it waits for has come.
        while (stepped < deadlineNs &&
               !detail::steppedNs.compare_exchange_weak(stepped, deadlineNs, std::memory_order_relaxed)) {
        }
        return;
    }
    timespec t{};
    t.tv_sec = static_cast<time_t>(deadlineNs / 1000000000LL);
    t.tv_nsec = static_cast<long>(deadlineNs % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

}  // namespace monotonic
