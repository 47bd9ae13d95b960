#pragma once

#include <atomic>
#include <chrono>
#include <ctime>

#include "timer/CppTimer.h"

// A timer for tests of what runs beside ticks: it counts its ticks (and the periods they stand
// for) and does nothing else, unless asked to busy itself in the first few.
class CountingTimer : public CppTimer {
public:
    // The first `busyTicks` ticks each last `busy`.
    explicit CountingTimer(std::chrono::microseconds busy = std::chrono::microseconds(0), int busyTicks = 0)
        : busyFor(busy), busyLeft(busyTicks) {}
    ~CountingTimer() override { stop(); }

    // Runs in a tick.
    void timerEvent() override {
        int tick = ticks.fetch_add(1);
        if (tick == 1) secondTickPeriods = periodsThisTick();
        periodsCounted.fetch_add(periodsThisTick());
        if (busyLeft > 0) {
            --busyLeft;
            auto until = std::chrono::steady_clock::now() + busyFor;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    }

    const itimerspec &spec() const { return timerSpec; }
    itimerspec armed() const {
        itimerspec now{};
        timer_gettime(timerId, &now);
        return now;
    }
    using CppTimer::stop;

    std::atomic<int> ticks{0};
    std::atomic<long> periodsCounted{0};
    std::atomic<int> secondTickPeriods{0};

private:
    std::chrono::microseconds busyFor;
    int busyLeft;
};
