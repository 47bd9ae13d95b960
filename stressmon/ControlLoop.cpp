#include "ControlLoop.h"

#include <ctime>

#include "Console.h"
#include "Pause.h"
#include "ProgramState.h"
#include "SignalGuard.h"

ControlLoop::ControlLoop(ProgramState &state) : state(state) {}

void ControlLoop::run() {
    while (true) {
        const int mode = waitForRequest();
        console::line("left loop");
        if (mode == 1) {
            runSession();
        } else if (mode == 2) {
            runConfiguration();
        } else {
            console::line("Error Reading the configuration mode");
        }
    }
}

int ControlLoop::waitForRequest() {
    // One guard over the whole wait rather than one per file call: the signal mask changes
    // once a request, not several times a tick, and ticks come in during the sleeps alone.
    SignalGuard guard;
    int mode = 0;
    while (mode == 0) {
        mode = state.statustxt.poll();
        // Ends early at every tick, so while the timer runs the polls come every tick period.
        SignalGuard::sleepLettingTicksIn(timespec{1, 0});
    }
    return mode;
}

void ControlLoop::takeNextUserName() {
    std::string name = state.usernametxt.nextLine();
    SignalGuard guard;  // the tick sees the old name or the new one, whole
    state.username.swap(name);
}

void ControlLoop::runSession() {
    takeNextUserName();
    const auto values = state.userstxt.lookup(state.username, [] { console::line("Username not Found"); });
    if (values) {
        state.iuserrest.store(values->rest);
        state.iuserrun.store(values->run);
        state.iuserstress.store(values->stress);
    }

    int exitValue = state.exittxt.nextValue();
    while (exitValue == 0) {
        const int sessionLine = state.sessiontxt.nextValue();
        const int exitLine = state.exittxt.nextValue();
        state.isession.store(sessionLine);
        exitValue = exitLine;
        if (sessionLine == 1 && exitValue == 0) {
            // Recording: the tick logs stress events until a session line other than 1.
            while (state.isession.load() == 1) state.isession.store(state.sessiontxt.nextValue());
        }
    }
    // A finished session records nothing more, however its last session line read.
    state.isession.store(0);
}

void ControlLoop::runConfiguration() {
    takeNextUserName();
    for (int phase = 0; phase < 2; ++phase) {
        // Every value read is the tick's mode at once, so the tick stays quiet on 0 lines.
        state.iconfig.store(state.configtxt.nextValue());
        while (state.iconfig.load() == 0) state.iconfig.store(state.configtxt.nextValue());
        waitForTick();
    }
    state.iuserstress.store(ProgramState::configMark);
    state.userstxt.append(state.username,
                          {state.iuserrest.load(), state.iuserrun.load(), state.iuserstress.load()});
    // The finished configuration no longer marks the user's values.
    state.iconfig.store(0);
}

void ControlLoop::waitForTick() const {
    const unsigned seen = state.ticks.load();
    while (state.ticks.load() == seen) pauseBriefly();
}
