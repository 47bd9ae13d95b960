#pragma once

#include <cstddef>

// What a tick needs to put whole lines out: no allocation, no lock, no stdio.
// Async-signal-safe; the lines themselves are built with LineBuilder.

// Writes all of data, resuming after a short write or an interruption.
// false when the descriptor refuses (errno tells why).
bool writeAll(int fd, const char *data, std::size_t length);

// Writes all of data, or leaves none of it where it can: a regular file that takes only part
// (a full disc, a file-size limit) has that part cut back off, so it ends on a whole line,
// unless someone else wrote to it after this. false when the descriptor refuses (errno tells why).
bool writeWholeOrNone(int fd, const char *data, std::size_t length);
