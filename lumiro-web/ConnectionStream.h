#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

// The limits one connection lives under, whoever is at the other end.
struct ConnectionLimits {
    // A request's head and body must have arrived this long after its first byte: a client that
    // sends a byte now and then holds a thread no longer.
    std::chrono::milliseconds requestTime{10000};
    // A write that cannot go out in this time ends the connection (a live page that stopped reading).
    std::chrono::milliseconds writeTime{5000};
    // How long an open connection may wait for its next request.
    std::chrono::milliseconds idleTime{5000};
    std::size_t headBytes = std::size_t{16} * 1024;  // the request line and the headers
    // All of one request; a refused body is read away up to this, so its answer can be read.
    std::size_t requestBytes = std::size_t{4} * 1024 * 1024;
    // A small send buffer fills soon when a live page stops reading, so its writes wait and time out.
    int sendBuffer = 32 * 1024;
    int perClient = 8;         // connections at once from one address (a browser opens up to six)
    int streamsPerClient = 4;  // live-event streams at once from one address
};

// One accepted connection as the HTTP library reads and writes it, under the limits above:
// every wait is bounded, and a request that runs past its time or its size reads as a broken
// connection. Reads are buffered, since the library reads a request's head byte by byte.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, const ConnectionLimits &limits, const std::atomic<bool> &stopping);
    ConnectionStream(const ConnectionStream &) = delete;
    ConnectionStream &operator=(const ConnectionStream &) = delete;

    // Waits (at most the idle time) for the next request's first byte; false when none comes.
    bool waitForRequest();
    // Starts the next request's clock and byte count.
    void beginRequest();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, std::size_t size) override;
    ssize_t write(const char *ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return sock; }

private:
    // Polls for events until the deadline, in short steps so that a stopping server is seen.
    bool waitUntil(short events, std::chrono::steady_clock::time_point deadline) const;

    int sock;
    const ConnectionLimits &limits;
    const std::atomic<bool> &stopping;
    std::chrono::steady_clock::time_point deadline;
    std::size_t requestRead = 0;
    bool inHead = true;
    unsigned headEnd = 0;  // how much of "\r\n\r\n" the last bytes read were
    char buffer[4096];
    std::size_t bufferStart = 0, bufferEnd = 0;
};
