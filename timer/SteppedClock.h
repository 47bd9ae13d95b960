#pragma once

#include <cstdint>

#include "timer/MonotonicClock.h"

// Holds the monotonic clock still and moves it only when told, or when someone sleeps, for as
// long as it lives: a replay drives the ticks itself, from one fixed start, and gets the same
// run every time. One at a time in a process; the real clock runs again when it goes.
class SteppedClock {
public:
    explicit SteppedClock(int64_t startNs) {
        monotonic::detail::steppedNs.store(startNs, std::memory_order_relaxed);
        monotonic::detail::stepping.store(1, std::memory_order_release);
    }
    ~SteppedClock() { monotonic::detail::stepping.store(0, std::memory_order_release); }
    SteppedClock(const SteppedClock &) = delete;
    SteppedClock &operator=(const SteppedClock &) = delete;

    int64_t nowNs() const { return monotonic::nowNs(); }
    // Moves the clock on to atNs; never back (a sleep may have gone past it).
    void advanceTo(int64_t atNs) { monotonic::sleepUntilNs(atNs); }
};
