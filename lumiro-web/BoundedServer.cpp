/*
 * Takes one accepted connection from its first byte to its close on the calling thread.
 * process_and_close_socket counts it against the client's address, then alternates between waiting
 * for a request and passing it to the library, until a limit, a failure or a stop ends the loop.
 * The counts are shared between connection threads under one mutex, and a connection taken in by
 * admit must be given back through release.
 */
#include "lumiro-web/BoundedServer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

thread_local bool closeAfterRequest = false;

// Said to a client over its share of connections, without reading its request.
constexpr char tooManyConnections[] =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Content-Length: 50\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"error\":\"too many connections from this address\"}";

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits) : limits(limits) {}

void BoundedServer::closeAfterThisRequest() {
    closeAfterRequest = true;
}

bool BoundedServer::admit(const std::string &client) {
    std::lock_guard<std::mutex> lock(mutex);
    int &open = connections[client];
    if (open >= limits.perClient) {
        // With a limit of zero the lookup above has just made this entry; erasing it keeps refused
        // addresses out of the map.
        if (open == 0) connections.erase(client);
        return false;
    }
    ++open;
    return true;
}

void BoundedServer::release(const std::string &client) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = connections.find(client);
    if (it != connections.end() && --it->second <= 0) connections.erase(it);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    (void)::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &limits.sendBuffer, sizeof limits.sendBuffer);
    {
        ConnectionStream stream(sock, limits, stopping);
        std::string client;
        int port = 0;
        stream.get_remote_ip_and_port(client, port);
        if (!admit(client)) {
            (void)stream.write(tooManyConnections, sizeof tooManyConnections - 1);
        } else {
            for (std::size_t served = 0;
                 served < keep_alive_max_count_ && !stopping && stream.waitForRequest(); ++served) {
                stream.beginRequest();
                // The flag outlives a request on this thread, so a value left set would end the
                // connection too early.
                closeAfterRequest = false;
                bool closed = false;
                // With a maximum of 5, served is 4 on the fifth request, and the library is told
                // it is the last.
                const bool last = served + 1 == keep_alive_max_count_;
                if (!process_request(stream, last, closed, nullptr) || closed || closeAfterRequest) break;
            }
            release(client);
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}
