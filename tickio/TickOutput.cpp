#include "TickOutput.h"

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

char *appendDecimal(char *out, long long value) {
    // Runs in a tick: plain arithmetic. Through unsigned, so the most negative value is safe.
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    return out;
}
