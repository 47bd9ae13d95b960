#pragma once

#include <atomic>
#include <csignal>
#include <ctime>

// Periodic task on a POSIX timer. Each expiry raises the first real-time
// signal, whose handler calls timerEvent() of the object the signal names.
// The object's address is handed to the kernel, so it is pinned: no copy, no move.
//
// timerEvent() runs inside a signal handler: it must allocate nothing and take
// no lock that the interrupted code may hold.
//
// Failures are thrown as bare texts (const char *, e.g. "Could not create timer"), not as
// std::exception: the timer's users have always caught them so (the programs' mains, the
// benchmarks, code written against this class elsewhere), and a std::runtime_error would pass
// by every such catch and end the program through std::terminate.
class CppTimer {
public:
    // Installs the signal's handler and creates the timer. Throws "Could not create signal
    // handler" or "Could not create timer".
    CppTimer();
    CppTimer(const CppTimer &) = delete;
    CppTimer &operator=(const CppTimer &) = delete;
    CppTimer(CppTimer &&) = delete;
    CppTimer &operator=(CppTimer &&) = delete;
    virtual ~CppTimer();

    // Arms the timer: first expiry at once, then one every nanosecs.
    // 0 gives a single tick. Throws "Could not start timer".
    void start(long nanosecs);

    virtual void timerEvent() = 0;

    // Until a timer's handler is in place the signal's default action ends the process, so a
    // stray one from outside during start-up would kill it: programs call this first in main.
    // Ignored, the signal is dropped; the first timer's handler then takes over.
    static void ignoreSignalUntilHandled();

protected:
    // Disarms and deletes the timer. A derived destructor calls it first, so no
    // tick reaches members that are already destroyed. Harmless when repeated.
    // A derived class that forgets it is caught when its object goes: the base's
    // destructor then finds the timer still there, says so on standard error and
    // aborts the program.
    void stop();

    // Stops the expiries and keeps the timer, so start() may arm it again: for a tick that must
    // give the code it interrupts its time back. Async-signal-safe.
    void disarm();

    // How many periods the current tick stands for: 1 plus the expiries that
    // were dropped before it. Meaningful during timerEvent().
    int periodsThisTick() const { return periods.load(std::memory_order_relaxed); }

    timer_t timerId{};
    struct sigevent signalEvent {};
    struct sigaction signalAction {};
    struct itimerspec timerSpec {};

private:
    static void handler(int, siginfo_t *info, void *);

    std::atomic<bool> timerAlive{false};
    std::atomic<int> periods{1};
};
