#pragma once

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "webguard/ListenSocket.h"

// Binds one of our servers to its address and port (0: any free one), held alone: the port bound,
// or -1 with the reason ("cannot listen on 127.0.0.1:8080: Address already in use (...)"). Header-only,
// as GuardedRoutes.h: the servers that include it link cpp-httplib.
namespace webguard {

inline int listenOn(httplib::Server &server, const std::string &address, int port, std::string &problem) {
    server.set_socket_options(listenAlone);
    int bound = -1;
    if (port == 0) {
        bound = server.bind_to_any_port(address);
    } else if (server.bind_to_port(address, port)) {
        bound = port;
    }
    if (bound <= 0) {
        const int reason = errno;
        problem = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(reason);
        if (reason == EADDRINUSE)
            problem += " (another server has the port; --listen ADDR:PORT gives another)";
        if (reason == EADDRNOTAVAIL) problem += " (no network interface of this machine has that address)";
        return -1;
    }
    return bound;
}

}  // namespace webguard
