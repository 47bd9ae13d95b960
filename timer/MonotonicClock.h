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
// Whether a replay steps the clock: the one word the real path reads, in ticks too. A word, not a
// 64-bit time or a bool, because a word is lock-free on every ARM core the Pi has (a 32-bit build
// for the older ones cannot promise that of either), and a tick may take no lock.
inline std::atomic<int> stepping{0};
// The stepped time, ns. Only a replay touches it, from the thread that drives its ticks.
inline std::atomic<int64_t> steppedNs{0};
}  // namespace detail

static_assert(std::atomic<int>::is_always_lock_free, "ticks read whether the clock is stepped");

inline int64_t nowNs() {
    if (detail::stepping.load(std::memory_order_acquire) != 0)
        return detail::steppedNs.load(std::memory_order_relaxed);
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline void sleepUntilNs(int64_t deadlineNs) {
    if (detail::stepping.load(std::memory_order_acquire) != 0) {
        int64_t stepped = detail::steppedNs.load(std::memory_order_relaxed);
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
