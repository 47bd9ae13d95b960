#pragma once

#include "bandpass/Biquad.h"

namespace Iir::Butterworth {

// Designs a digital Butterworth band-pass of the given order into `order` second-order
// sections. The band edges are centre - width/2 and centre + width/2 (Hz), each pre-warped
// so that the bilinear transform puts its -3 dB point exactly there. Each section holds one
// pole pair, one zero at DC and one at half the sample rate, and has gain exactly 1 at the
// geometric centre of the pre-warped edges, rate/pi * atan(sqrt(w1 w2) / (2 rate)); so has the
// cascade. (For 2.75-7.25 Hz at 100 kHz that is 4.4651 Hz, where the gain at 5 Hz is 0.999997.)
// Throws std::invalid_argument unless 0 < low edge < high edge < rate/2; `sections` is then untouched.
void designBandPass(int order, double sampleRate, double centerFrequency, double widthFrequency,
                    Biquad *sections);

}  // namespace Iir::Butterworth
