#pragma once

#include <unistd.h>

#include "timer/CppTimer.h"
#include "timer/SlowReads.h"

struct ProgramState;

// The sampling tick of the stress monitor: reads both light channels, and by the mode the
// control loop has set, filters and prints them and logs a stress event (session) or marks
// a configuration phase as done. Started with a 5 ms period.
//
// A bus too slow for the period (both reads outlasting it, tick after tick, for a second) would
// leave the control loop no time at all: the tick then says so and ends the program with status
// 1. It only ever runs where the control loop holds nothing (SignalGuard), and every record and
// line goes out whole, so that end leaves the files as a kill would, whole.
class ObtainData : public CppTimer {
public:
    static constexpr unsigned firstTickWaitSeconds = 3;
    static constexpr long periodNs = 5000000;

    // Tick lines go to `out` (standard output in the program).
    explicit ObtainData(ProgramState &state, int out = STDOUT_FILENO);
    ~ObtainData() override;

    void timerEvent() override;

private:
    void filterAndPrint();

    ProgramState &state;
    int out;
    SlowReads slowReads{periodNs};
};
