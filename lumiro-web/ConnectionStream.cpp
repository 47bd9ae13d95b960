/*
 * Gives the HTTP library timed, size-limited reads and writes over one socket. Waiting goes
 * through waitUntil, which returns false alike for a passed deadline, a failed poll and a stopping
 * server. beginRequest fixes one deadline for all the reads of a request, while each write gets a
 * fresh allowance, so a long answer is not cut off by the request's clock. Received bytes sit in
 * one buffer that carries over from one request to the next.
 */
#include "lumiro-web/ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr auto pollStep = std::chrono::milliseconds(100);

void addressOf(const sockaddr_storage &address, std::string &ip, int &port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

}  // namespace

// The deadline starts out already passed, so a read that needs the socket fails until beginRequest
// has set a real one. Both references must outlive the stream.
ConnectionStream::ConnectionStream(int sock, const ConnectionLimits &limits,
                                   const std::atomic<bool> &stopping)
    : sock(sock), limits(limits), stopping(stopping), deadline(std::chrono::steady_clock::now()) {}

bool ConnectionStream::waitUntil(short events, std::chrono::steady_clock::time_point until) const {
    while (!stopping) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(left, pollStep));
        pollfd p{sock, events, 0};
        // The cast rounds down, so 0.4 ms left becomes 0; the added millisecond makes poll sleep
        // instead of spinning until the deadline. An interrupted poll goes round again with the
        // time left worked out anew.
        const int n = ::poll(&p, 1, static_cast<int>(step.count()) + 1);
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) return true;
    }
    return false;
}

bool ConnectionStream::waitForRequest() {
    // Bytes of a following request may already be in the buffer, where poll cannot see them.
    return bufferStart < bufferEnd || waitUntil(POLLIN, std::chrono::steady_clock::now() + limits.idleTime);
}

void ConnectionStream::beginRequest() {
    deadline = std::chrono::steady_clock::now() + limits.requestTime;
    requestRead = 0;
    inHead = true;
    headEnd = 0;
}

bool ConnectionStream::is_readable() const {
    return bufferStart < bufferEnd || waitUntil(POLLIN, deadline);
}

bool ConnectionStream::is_writable() const {
    return waitUntil(POLLOUT, std::chrono::steady_clock::now() + limits.writeTime);
}

ssize_t ConnectionStream::read(char *ptr, std::size_t size) {
    if (bufferStart == bufferEnd) {
        if (!waitUntil(POLLIN, deadline)) return -1;
        ssize_t n;
        do {
            n = ::recv(sock, buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return n;
        bufferStart = 0;
        bufferEnd = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, bufferEnd - bufferStart);
    if (inHead) {
        // The head ends at its first empty line; only so much of it is read.
        static constexpr char blankLine[] = "\r\n\r\n";
        for (std::size_t i = 0; i < n; ++i) {
            const char c = buffer[bufferStart + i];
            // Counts how much of the blank line has matched, across separate reads too. A
            // mismatching '\r' may itself start a new match, so it counts as 1: "\r\n\r\r\n\r\n"
            // goes 1, 2, 3, 1, 2, 3, 4.
            headEnd = c == blankLine[headEnd] ? headEnd + 1 : (c == '\r' ? 1 : 0);
            if (headEnd == 4) {
                inHead = false;
                // Stops right after the head, so body bytes received with it are not held against
                // headBytes; they stay buffered for the next read.
                n = i + 1;
                break;
            }
        }
        if (requestRead + n > limits.headBytes) return -1;
    }
    if (requestRead + n > limits.requestBytes) return -1;
    std::memcpy(ptr, buffer + bufferStart, n);
    bufferStart += n;
    requestRead += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char *ptr, std::size_t size) {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
        // May send only part and returns that count. MSG_DONTWAIT keeps a full buffer from
        // blocking past the write time, and MSG_NOSIGNAL turns a closed peer into an error instead
        // of SIGPIPE.
        n = ::send(sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Writable but full again (another write came first): the caller tries again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    port = 0;
    ip.clear();
    if (::getpeername(sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        addressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    port = 0;
    ip.clear();
    if (::getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        addressOf(address, ip, port);
}
