#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "lumiro-lab/LabBoard.h"
#include "webguard/RequestGuard.h"

namespace httplib {
class Server;
}

// The lab's page and its live data: every station's summary, four times a second as
// Server-Sent Events (with one station's detail when the page asks for it), read from the board.
// The readings are health data: every request must name this server, and /api/ needs the token.
class LabServer {
public:
    static constexpr int eventsPerSecond = 4;
    static constexpr int maxStreams = 32;

    LabServer(const LabBoard &board, RequestGuard guard);
    LabServer(const LabServer &) = delete;
    LabServer &operator=(const LabServer &) = delete;
    ~LabServer();

    // Port 0 takes any free port; false with the reason when it cannot listen.
    bool bind(const std::string &address, int port, std::string &problem);
    int port() const { return boundPort; }
    void run();
    void stop();

private:
    void routes();

    const LabBoard &board;
    RequestGuard guard;
    std::unique_ptr<httplib::Server> server;
    int boundPort = -1;
    std::atomic<int> streams{0};
    std::atomic<bool> stopping{false};
};
