/*
 * Sets one option, which counts only if set before the bind.
 */
#include "webguard/ListenSocket.h"

#include <sys/socket.h>

namespace webguard {

void listenAlone(int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace webguard
