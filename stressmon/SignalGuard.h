#pragma once

#include <csignal>

// Holds the timer's signal (the first real-time signal) off for its scope. The control loop
// takes one around every file operation, console line and change of the user name, so a
// tick only ever interrupts it where it holds no stream, string or allocator state. A tick
// that falls due meanwhile is delivered as soon as the guard ends. Guards nest: each one
// restores the mask it found.
class SignalGuard {
public:
    SignalGuard();
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;
    ~SignalGuard();

private:
    sigset_t previous{};
};
