#pragma once

#include "bandpass/Biquad.h"

namespace Iir {

// History of one second-order section in Direct Form I: its last two inputs and
// last two outputs. Every section of a cascade keeps its own.
class DirectFormI {
public:
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    // Runs in a tick: plain arithmetic on members, nothing else.
    double filter(const Biquad &s, double x) noexcept {
        const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double x1 = 0.0, x2 = 0.0;  // previous inputs, newest first
    double y1 = 0.0, y2 = 0.0;  // previous outputs, newest first
};

}  // namespace Iir
