/*
 * Keeps a counter as decimal text at the start of a file. The constructor reads the last number,
 * and next() writes the following one before returning it, so a restart does not hand out a
 * returned number again.
 */
#include "lab/SequenceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tickio/Diagnostic.h"

namespace {

std::string reason(int errnum) {
    const char *text = diagnostic::errorText(errnum);
    return text != nullptr ? text : "error " + std::to_string(errnum);
}

}  // namespace

SequenceFile::SequenceFile(const std::string &path)
    : path(path), fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (!fd.valid()) throw std::runtime_error("open " + path + ": " + reason(errno));
    char text[32] = {};
    const ssize_t n = ::pread(fd.get(), text, sizeof text - 1, 0);
    if (n < 0) throw std::runtime_error("read " + path + ": " + reason(errno));
    // Reading stops at the first character that is no digit; an empty file leaves 0, so next()
    // starts at 1.
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
}

uint64_t SequenceFile::next() {
    ++value;
    // A fixed width, so each write replaces the whole number in place.
    char text[24];
    // 20 digits hold the largest uint64_t; 42 is written as 18 zeros and 42.
    const int n = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(value));
    if (::pwrite(fd.get(), text, static_cast<std::size_t>(n), 0) != n) {
        throw std::runtime_error("write " + path + ": " + reason(errno));
    }
    return value;
}
