#include "SignalGuard.h"

#include <pthread.h>

SignalGuard::SignalGuard() {
    sigset_t timerSignal;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, SIGRTMIN);
    pthread_sigmask(SIG_BLOCK, &timerSignal, &previous);
}

SignalGuard::~SignalGuard() {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
