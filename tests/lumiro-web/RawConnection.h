#pragma once

// A bare TCP connection to the server, from a chosen loopback address, for the requests an
// HTTP client would not send: slow heads, chunked and compressed bodies, streams never read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

class RawConnection {
public:
    // receiveBuffer > 0 sets SO_RCVBUF before connecting: a client that never reads fills it soon.
    RawConnection(const char *from, int port, int receiveBuffer = 0) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected = ::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) == 0 &&
                    ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;
    ~RawConnection() { ::close(fd); }

    bool ok() const { return connected; }

    bool send(const std::string &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What arrives until the server closes or the time runs out.
    std::string receive(std::chrono::milliseconds timeout, std::size_t enough = std::string::npos) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < enough) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closedByServer = true;
                break;
            }
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Whether the server has closed its end (a read sees the end, or a reset).
    bool closed(std::chrono::milliseconds timeout) {
        receive(timeout);
        return closedByServer;
    }

    // The status of the response that begins with got, or 0.
    static int status(const std::string &got) {
        return got.rfind("HTTP/1.1 ", 0) == 0 && got.size() >= 12 ? std::stoi(got.substr(9, 3)) : 0;
    }

private:
    int fd;
    bool connected = false;
    bool closedByServer = false;
};
