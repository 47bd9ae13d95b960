#pragma once

#include <cstdint>

#include "pulsemeter/PulseHistory.h"
#include "pulsemeter/UpstrokeFinder.h"

// When an upstroke happened, two ways. Its half-way crossing on the band-passed light: steady on
// a faint pulse, but moved by the band-pass's phase as the rhythm changes. And the beat's time
// proper, the steepest point of the upstroke, found on a seven-point slope of the counts
// themselves (no phase shift of the band-pass) and placed between samples by a parabola. Both on
// the times the conversions ended.
class UpstrokeTiming {
public:
    struct Times {
        double crossingS = 0.0;
        uint64_t crossingIndex = 0;  // the sample that reached half-way
        double timeS = 0.0;          // the steepest point; the crossing where none is clear
    };

    explicit UpstrokeTiming(double sampleRate);

    // The upstroke's times; its samples are still in the history.
    Times of(const PulseHistory &history, const UpstrokeFinder::Upstroke &upstroke) const;

    // Where the light falls fastest (the upstroke is steepest) between two samples; a negative
    // time when the steepest point lies at the window's edge.
    static double steepestS(const PulseHistory &history, uint64_t from, uint64_t to);

private:
    // Where the band-passed light first reaches level between two samples; at is the sample that
    // reached it.
    static double crossingS(const PulseHistory &history, double level, uint64_t from, uint64_t to,
                            uint64_t &at);
    static double slopeAt(const PulseHistory &history, uint64_t i);

    uint64_t lag;  // samples the band-pass's upstroke comes after the light's, at most
};
