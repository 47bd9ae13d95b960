#pragma once

#include "stressmon/FolderWatch.h"

struct ProgramState;

// Follows the front-end's requests in "status.txt" once the sampling tick runs: user
// sessions (mode 1) and configurations of a new user (mode 2).
class ControlLoop {
public:
    explicit ControlLoop(ProgramState &state);

    // Polls and serves requests for ever.
    [[noreturn]] void run();

private:
    // One request of each kind, from the user name on.
    void runSession();
    void runConfiguration();
    int waitForRequest();
    int pollStatus();
    // Takes the next name from "username.txt"; false (noted) when it can have no record: for a
    // new user (a configuration) it must meet the new-name rule, for a lookup the stored one.
    bool takeNextUserName(bool newUser);
    // Waits until a whole tick has run since the call, so the phase just opened is marked.
    void waitForTick() const;

    ProgramState &state;
    FolderWatch folder{"."};  // where the front-end writes "status.txt"
};
