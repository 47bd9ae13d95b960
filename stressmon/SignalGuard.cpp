#include "stressmon/SignalGuard.h"

#include <poll.h>
#include <pthread.h>

int SignalGuard::depth = 0;
sigset_t SignalGuard::outside{};

SignalGuard::SignalGuard() {
    if (depth++ > 0) return;
    sigset_t timerSignal;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, SIGRTMIN);
    pthread_sigmask(SIG_BLOCK, &timerSignal, &outside);
}

SignalGuard::~SignalGuard() {
    if (--depth > 0) return;
    pthread_sigmask(SIG_SETMASK, &outside, nullptr);
}

void SignalGuard::sleepLettingTicksIn(const timespec &interval) {
    if (depth == 0) {
        nanosleep(&interval, nullptr);
        return;
    }
    pollLettingTicksIn(nullptr, 0, interval);
}

int SignalGuard::pollLettingTicksIn(struct pollfd *fds, unsigned long count, const timespec &limit) {
    // ppoll swaps the mask for the sleep and back in one call: a tick due before it is
    // delivered inside it, never lost between an unblock and the sleep.
    return ppoll(fds, count, &limit, depth > 0 ? &outside : nullptr);
}
