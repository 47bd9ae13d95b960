#include "stressmon/ControlLoop.h"

#include <ctime>
#include <optional>

#include "protocol/ConsoleWords.h"
#include "protocol/Requests.h"
#include "stressmon/Console.h"
#include "stressmon/Pause.h"
#include "stressmon/ProgramState.h"
#include "stressmon/SignalGuard.h"
#include "tickio/Diagnostic.h"

ControlLoop::ControlLoop(ProgramState &state) : state(state) {}

void ControlLoop::run() {
    while (true) {
        const int mode = waitForRequest();
        console::line(protocol::console::leftLoop);
        if (mode == protocol::mode::session) {
            runSession();
        } else if (mode == protocol::mode::configure) {
            runConfiguration();
        } else {
            console::line(protocol::console::badMode);
        }
    }
}

int ControlLoop::waitForRequest() {
    int mode = pollStatus();
    while (mode == protocol::mode::none) {
        // Idle: the next poll when something in the folder changes, or after a second. A tick
        // does not end this wait, so an idle tick costs what an empty timer's does.
        folder.waitForChange(timespec{1, 0});
        mode = pollStatus();
    }
    // The poll that ends the wait is followed by a sleep too, which the next tick ends.
    SignalGuard::sleepLettingTicksIn(timespec{1, 0});
    return mode;
}

int ControlLoop::pollStatus() {
    // One guard over the whole poll rather than one per file call.
    SignalGuard guard;
    return state.statustxt.poll();
}

bool ControlLoop::takeNextUserName(bool newUser) {
    std::string name = state.usernametxt.nextLine();
    const char *problem = newUser ? UserStore::newNameProblem(name) : UserStore::nameProblem(name);
    if (problem != nullptr)
        diagnostic::note("read " + state.usernametxt.path(), "user name \"" + shownLine(name) + "\" " +
                                                                 problem + ", refused: no record, no events");
    SignalGuard guard;  // the tick sees the old name or the new one, whole
    state.username.swap(name);
    return problem == nullptr;
}

void ControlLoop::runSession() {
    // A user with no record, or a refused name, runs on zeroed values: never on the previous
    // user's, which would log events under this name with someone else's stress value.
    std::optional<UserValues> values;
    if (takeNextUserName(false))
        values =
            state.userstxt.lookup(state.username, [] { console::line(protocol::console::userNotFound); });
    const UserValues v = values.value_or(UserValues{});
    state.iuserrest.store(v.rest);
    state.iuserrun.store(v.run);
    state.iuserstress.store(v.stress);

    int exitValue = state.exittxt.nextValue();
    while (exitValue == protocol::sessionExit::goOn) {
        const int sessionLine = state.sessiontxt.nextValue();
        const int exitLine = state.exittxt.nextValue();
        state.isession.store(sessionLine);
        exitValue = exitLine;
        if (sessionLine == protocol::recording::on && exitValue == protocol::sessionExit::goOn) {
            // Recording: the tick logs stress events until a session line other than 1.
            while (state.isession.load() == protocol::recording::on)
                state.isession.store(state.sessiontxt.nextValue());
        }
    }
    // A finished session records nothing more, however its last session line read.
    state.isession.store(protocol::recording::off);
}

void ControlLoop::runConfiguration() {
    // A refused name still walks its phases, so the front-end's lines stay in step.
    const bool named = takeNextUserName(true);
    for (int phase = 0; phase < 2; ++phase) {
        // Every value read is the tick's mode at once, so the tick stays quiet on 0 lines.
        state.iconfig.store(state.configtxt.nextValue());
        while (state.iconfig.load() == 0) state.iconfig.store(state.configtxt.nextValue());
        waitForTick();
    }
    state.iuserstress.store(ProgramState::configMark);
    if (named)
        state.userstxt.append(state.username,
                              {state.iuserrest.load(), state.iuserrun.load(), state.iuserstress.load()});
    // The finished configuration no longer marks the user's values.
    state.iconfig.store(0);
}

void ControlLoop::waitForTick() const {
    const unsigned seen = state.ticks.load();
    while (state.ticks.load() == seen) pauseBriefly();
}
