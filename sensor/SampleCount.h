#pragma once

#include <cstdint>

// A filter's output back to a 16-bit count: the fraction dropped, negative
// values and NaN as 0, anything at or above 65535 held at 65535 (a filter
// that overshoots must not wrap round to a small count).
// Runs in a tick: plain arithmetic.
inline uint16_t toCount(double filtered) {
    if (!(filtered > 0.0)) return 0;
    if (filtered >= 65535.0) return 65535;
    return static_cast<uint16_t>(filtered);
}
