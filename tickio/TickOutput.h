#pragma once

#include <cstddef>

// What a tick needs to put whole lines out: no allocation, no lock, no stdio.
// Both functions are async-signal-safe.

// Writes all of data, resuming after a short write or an interruption.
// false when the descriptor refuses (errno tells why).
bool writeAll(int fd, const char *data, std::size_t length);

// The decimal digits of value (with a leading '-' when negative) at out;
// returns the end. out needs room for 20 characters.
char *appendDecimal(char *out, long long value);
