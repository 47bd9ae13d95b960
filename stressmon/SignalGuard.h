#pragma once

#include <csignal>
#include <ctime>

// Holds the timer's signal (the first real-time signal) off for its scope. The control loop
// takes one around every file operation, console line and change of the user name, and one
// around each whole step of its idle poll, so a tick only ever interrupts it where it holds no
// stream, string or allocator state. A tick that falls due meanwhile is delivered as soon as
// the guard ends. Guards nest: only the outermost one changes the signal mask, so the inner
// ones cost no system call.
//
// The control loop is the only user, on the program's one thread; a tick never takes a guard.
class SignalGuard {
public:
    SignalGuard();
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;
    ~SignalGuard();

    // Sleeps for the interval with the signal mask the outermost guard found, so a tick is
    // let in for the sleep alone and ends it early; the guard holds again on return.
    static void sleepLettingTicksIn(const timespec &interval);
    // ppoll with that same mask: the descriptors' readiness, 0 at the time limit, or -1 (errno).
    static int pollLettingTicksIn(struct pollfd *fds, unsigned long count, const timespec &limit);

private:
    static int depth;
    static sigset_t outside;  // the mask before the outermost guard
};
