#pragma once

#include <unistd.h>

#include "timer/CppTimer.h"

struct ProgramState;

// The sampling tick of the stress monitor: reads both light channels, and by the mode the
// control loop has set, filters and prints them and logs a stress event (session) or marks
// a configuration phase as done. Started with a 5 ms period.
class ObtainData : public CppTimer {
public:
    static constexpr unsigned firstTickWaitSeconds = 3;

    // Tick lines go to `out` (standard output in the program).
    explicit ObtainData(ProgramState &state, int out = STDOUT_FILENO);
    ~ObtainData() override;

    void timerEvent() override;

private:
    void filterAndPrint();

    ProgramState &state;
    int out;
};
