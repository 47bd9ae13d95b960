#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lumiro-web/ConnectionStream.h"
#include "lumiro-web/FrontEnd.h"
#include "lumiro-web/UserDirectory.h"
#include "webguard/HostCheck.h"
#include "webguard/RequestGuard.h"

class BoundedServer;

// The HTTP side: each handler checks its request, calls one operation of the front-end and
// turns the answer into JSON. Every request must name this server in its Host header.
// Requests that change state carry the token in the X-Lumiro-Token header; reads of personal
// data (the state, the live events, the beats) carry it there or in the cookie the server
// sets when it sees the token. Bodies are small JSON objects.
class WebServer {
public:
    static constexpr std::size_t maxBody = 4096;  // as the handler sees it: unchunked, uncompressed
    static constexpr int maxStreams = 16;         // live-event streams at once
    static constexpr int eventsPerSecond = 12;    // at least the 10 a live chart needs, on a steady beat

    WebServer(FrontEnd &front, std::string token, HostCheck hosts, ConnectionLimits limits = {});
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
    // A live-event stream for this client, within the bounds; false when there is no room.
    bool takeStream(const std::string &client);
    void releaseStream(const std::string &client);

    FrontEnd &front;
    RequestGuard guard;
    UserDirectory users;
    std::unique_ptr<BoundedServer> server;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::mutex streamsMutex;
    int streams = 0;
    std::map<std::string, int> streamsByClient;
};
