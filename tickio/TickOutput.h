#pragma once

#include <cstddef>

// What a tick needs to put whole lines out: no allocation, no lock, no stdio.
// Async-signal-safe; the lines themselves are built with LineBuilder.

// Writes all of data, resuming after a short write or an interruption.
// false when the descriptor refuses (errno tells why).
bool writeAll(int fd, const char *data, std::size_t length);
