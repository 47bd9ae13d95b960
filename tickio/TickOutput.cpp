#include "tickio/TickOutput.h"

#include <sys/stat.h>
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

bool writeWholeOrNone(int fd, const char *data, std::size_t length) {
    // Runs in a tick: write(2), lseek(2), fstat(2) and ftruncate(2) only.
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == length) return true;
    const int why = fd < 0 ? EBADF : errno;
    if (done > 0) {
        // Only where the part is the file's end: appended to, or written at the offset, by us last.
        struct stat st {};
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const auto part = static_cast<off_t>(done);
        if (at >= part && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == at &&
            ::ftruncate(fd, at - part) == 0)
            ::lseek(fd, at - part, SEEK_SET);
    }
    errno = why;
    return false;
}
