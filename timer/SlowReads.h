#pragma once

#include <cstdint>

// Tells a tick whose bus reads outlast its period. Such a tick leaves the thread it interrupts no
// time at all: the timer's signal is due again before the tick returns, so the program would
// answer nothing and say nothing. A second of it, tick after tick, is a bus too slow for the
// period (a stuck or clock-stretched bus looks the same), not a moment's stall of the machine;
// and a few ticks at least, so one read held up by a stopped process (Ctrl-Z) is no such bus.
// Runs in a tick: plain members and arithmetic, and one whole line on standard error.
class SlowReads {
public:
    static constexpr int64_t patienceNs = 1000000000;
    static constexpr unsigned patienceTicks = 5;

    explicit SlowReads(long periodNs) : periodNs(periodNs) {}

    // The tick's reads ran from beforeNs to afterNs. True once reads have outlasted the period on
    // every tick for patienceNs and patienceTicks.
    bool outlasted(int64_t beforeNs, int64_t afterNs);

    // "wiringPiI2CReadReg16: the bus is too slow for the 4.45 ms period: reads took 48 ms;
    // stopped", once, however often it is called.
    void note();

private:
    long periodNs;
    int64_t slowSinceNs = -1;  // the first tick of the present run of slow ones; -1: none
    unsigned slowTicks = 0;
    int64_t lastReadsNs = 0;
    bool noted = false;
};
