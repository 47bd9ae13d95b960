#pragma once

#include <atomic>
#include <string>

#include "fir1/Fir1.h"
#include "stressmon/EventLog.h"
#include "stressmon/LineReader.h"
#include "stressmon/Lumiro.h"
#include "stressmon/StatusFile.h"
#include "stressmon/UserStore.h"
#include "tickio/FileDescriptor.h"

// Everything the control loop and the sampling tick share for the whole run, built in member
// order: the filters load "coeffnoise.dat" before any stream opens, so a bad coefficient file
// (std::invalid_argument) ends start-up with "white.txt" untouched and "eventlog.txt" not
// created. main builds the one instance and hands it to the sampling tick and the control
// loop; nothing else reaches it. Pinned: the tick holds its address.
//
// Once the timer runs, the sensor, both filters and the event log belong to the tick; the
// streams belong to the control loop, which changes `username` only under a SignalGuard.
struct ProgramState {
    ProgramState();
    ProgramState(const ProgramState &) = delete;
    ProgramState &operator=(const ProgramState &) = delete;

    // A stress value of stressLevel or more makes a recording session log stress events;
    // configMark is what a configuration phase puts in the user's values (and the stress value).
    static constexpr int stressLevel = 10;
    static constexpr int configMark = 99;

    stressmon::Lumiro veml6030;
    std::string username;
    Fir1 fir;       // the ambient-light channel
    Fir1 firWhite;  // the white channel, from the same coefficients, so the channels never mix
    StatusFile statustxt;
    LineReader usernametxt;
    UserStore userstxt;
    LineReader exittxt;
    LineReader sessiontxt;
    LineReader configtxt;
    FileDescriptor whitetxt;  // emptied at start-up and never written
    EventLog eventlogtxt;

    std::atomic<int> iuserrest{0};
    std::atomic<int> iuserrun{0};
    std::atomic<int> iuserstress{0};
    std::atomic<int> isession{0};
    std::atomic<int> iconfig{0};
    std::atomic<int> beg{0};
    // Ticks completed so far; a configuration phase waits for one to pass in it.
    std::atomic<unsigned> ticks{0};
};

// The tick reads and writes these from a signal handler.
static_assert(std::atomic<int>::is_always_lock_free, "shared ints must be lock-free");
static_assert(std::atomic<unsigned>::is_always_lock_free, "the tick count must be lock-free");
