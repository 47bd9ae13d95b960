#include "pulsemeter/StopRequest.h"

volatile std::sig_atomic_t StopRequest::flag = 0;

StopRequest::StopRequest() {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
}

StopRequest::~StopRequest() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
}

void StopRequest::handler(int) {
    // Runs in a signal handler: sets the flag and nothing else.
    flag = 1;
}
