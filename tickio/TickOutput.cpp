#include "tickio/TickOutput.h"

#include <unistd.h>

#include <cerrno>

bool writeAll(int fd, const char *data, std::size_t length) {
    // Runs in a tick: write(2) only.
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}
