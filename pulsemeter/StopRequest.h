#pragma once

#include <csignal>

// SIGINT and SIGTERM ask the main loop to end, so the timer is stopped and the
// files are closed as on any other end of the run.
class StopRequest {
public:
    StopRequest();
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;
    ~StopRequest();

    bool requested() const { return flag != 0; }

private:
    static void handler(int);
    static volatile std::sig_atomic_t flag;

    struct sigaction oldInt {};
    struct sigaction oldTerm {};
};
