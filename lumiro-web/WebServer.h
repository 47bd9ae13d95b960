#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "lumiro-web/FrontEnd.h"

namespace httplib {
class Server;
}

// The HTTP side: each handler checks its request, calls one operation of the front-end and
// turns the answer into JSON. Requests that change state carry the token in the
// X-Lumiro-Token header; bodies are small JSON objects.
class WebServer {
public:
    static constexpr std::size_t maxBody = 4096;
    static constexpr int maxStreams = 8;        // live-event streams at once
    static constexpr int eventsPerSecond = 12;  // at least the 10 a live chart needs, on a steady beat

    WebServer(FrontEnd &front, std::string token);
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;
    ~WebServer();

    // Binds (port 0: any free port); false with the reason when it cannot.
    bool bind(const std::string &address, int port, std::string &problem);
    int port() const { return boundPort; }
    // Serves until stop().
    void run();
    void stop();

private:
    void routes();

    FrontEnd &front;
    std::string token;
    std::unique_ptr<httplib::Server> server;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> streams{0};
};
