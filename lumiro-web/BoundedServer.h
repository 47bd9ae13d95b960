#pragma once

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "lumiro-web/ConnectionStream.h"

// The HTTP library's server with each connection run by us, under ConnectionLimits: bounded
// waits, bounded requests, and at most so many connections from one address, so that whoever
// reaches the port cannot take every thread from the owner.
class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ConnectionLimits limits);

    const ConnectionLimits &connectionLimits() const { return limits; }
    // Ends the connection after the request being answered on this thread (one whose body was
    // refused unread, say), so its leftover bytes are never taken for a request.
    static void closeAfterThisRequest();
    // Frees the threads waiting on their connections, before the library's stop.
    void stopConnections() { stopping = true; }

private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(const std::string &client);
    void release(const std::string &client);

    ConnectionLimits limits;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::map<std::string, int> connections;  // by client address
};
