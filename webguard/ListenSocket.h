#pragma once

// How our servers' listening sockets are set up: SO_REUSEADDR, so that a server starts again at
// once on its port, and not the HTTP library's default SO_REUSEPORT, which lets a second server
// bind a port one already serves and take a share of its connections (with its own token).
namespace webguard {

// For the library's set_socket_options, before the bind.
void listenAlone(int socket);

}  // namespace webguard
