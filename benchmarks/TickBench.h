#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "timer/CppTimer.h"
#include "timer/MonotonicClock.h"

// What both tick benchmarks share: the tally a tick keeps, an empty timer to compare with, one
// measurement, the report's lines, and the scratch folder the ticks write their files in.
namespace tickbench {

constexpr int rounds = 4;  // per pair, alternating

// Counted in the tick: ticks delivered and the periods dropped before them. The tick itself
// disarms its timer once the measurement's time is up: a tick that lasts longer than its period
// (a slow bus) leaves the interrupted thread no time at all, so the main thread could not.
struct Tally {
    std::atomic<uint32_t> ticks{0};
    std::atomic<uint32_t> dropped{0};
    // Set before the timer starts and only read by the ticks, which run on the same thread.
    int64_t deadlineNs = INT64_MAX;

    // Runs in a tick: lock-free counts, the clock and perhaps timer_settime, all signal-safe.
    void add(int periods, timer_t timer) {
        ticks.fetch_add(1, std::memory_order_relaxed);
        dropped.fetch_add(static_cast<uint32_t>(periods - 1), std::memory_order_relaxed);
        if (monotonic::nowNs() >= deadlineNs) {
            const itimerspec disarmed{};
            timer_settime(timer, 0, &disarmed, nullptr);
        }
    }
};

class EmptyTick final : public CppTimer {
public:
    ~EmptyTick() override { stop(); }
    void timerEvent() override { tally.add(periodsThisTick(), timerId); }
    void halt() { stop(); }
    Tally tally;
};

struct Totals {
    double seconds = 0.0;
    uint64_t ticks = 0;
    uint64_t dropped = 0;
    uint64_t allocations = 0;

    double ticksPerSecond() const { return static_cast<double>(ticks) / seconds; }
    double droppedPerSecond() const { return static_cast<double>(dropped) / seconds; }
};

// Heap allocations counted since the last call: the allocator is replaced in tickbench's own file.
void startCountingAllocations();
uint32_t stopCountingAllocations();

// Runs the tick at the period for the seconds, and adds what it did to the totals.
template <class Tick>
void measure(Tick &tick, long periodNs, double seconds, Totals &totals) {
    startCountingAllocations();
    const int64_t begin = monotonic::nowNs();
    tick.tally.deadlineNs = begin + static_cast<int64_t>(seconds * 1e9);
    tick.start(periodNs);
    monotonic::sleepUntilNs(tick.tally.deadlineNs);
    tick.halt();
    const int64_t end = monotonic::nowNs();
    totals.allocations += stopCountingAllocations();
    totals.seconds += static_cast<double>(end - begin) / 1e9;
    totals.ticks += tick.tally.ticks.load();
    totals.dropped += tick.tally.dropped.load();
}

// The block of one measurement: a title, then "empty:", "NAME:", "dropped:" and "ratio:" lines.
void report(FILE *out, const char *title, const char *name, const Totals &empty, const Totals &program);

// Reads SECONDS from the command line, chooses the simulated chip (LUMIRO_SIM, "1" when unset),
// moves into a new scratch folder under /tmp with a copy of coeffnoise.dat, and points standard
// output at the file "ticks.out" there. Returns the real standard output for the report, or null
// (reason on standard error).
FILE *setUp(int argc, char *argv[], const char *program, double &seconds);

// Removes the scratch folder and what the ticks wrote in it.
void cleanUp();

}  // namespace tickbench
