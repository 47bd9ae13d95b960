#pragma once

#include <cstddef>
#include <string_view>

// Our own diagnostics on standard error. Each is one whole line, "call: reason", built on the
// stack and put out with a single write(2): async-signal-safe, so a tick may report too, and
// never mixed into another line. A line longer than lineCapacity is cut, ending in "...".
namespace diagnostic {

constexpr std::size_t lineCapacity = 1024;  // with its line end

// "call: reason", e.g. note("open white.txt", "Permission denied").
void note(std::string_view call, std::string_view reason) noexcept;

// "call: " and the C library's text for errnum, e.g. noteErrno("open /dev/i2c-1", errno).
void noteErrno(std::string_view call, int errnum) noexcept;

// A failure text of the system's own (a thrown text, say) as it stands, as one line.
void noteText(std::string_view text) noexcept;

// The C library's text for errnum ("No such file or directory"), as strerror gives it in the
// C locale, without strerror's buffer or locale look-up; nullptr for a number it does not know.
const char *errorText(int errnum) noexcept;

}  // namespace diagnostic
