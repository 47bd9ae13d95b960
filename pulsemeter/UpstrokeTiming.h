#pragma once

#include <cstdint>

#include "pulsemeter/PulseHistory.h"
#include "pulsemeter/UpstrokeFinder.h"

// When an upstroke happened, two ways. Its half-way crossing on the band-passed light: steady on
// a faint pulse, but moved by the band-pass's phase as the rhythm changes. And the beat's time
// proper, the steepest point of the upstroke, found on a seven-point slope of the counts
// themselves (no phase shift of the band-pass) and placed between samples by a parabola. Both on
// the times the conversions ended, and both of one rise: an upstroke that rose twice is timed on
// the rise the rhythm expects.
class UpstrokeTiming {
public:
    struct Times {
        double crossingS = 0.0;
        uint64_t crossingIndex = 0;  // the sample that reached half-way
        double timeS = 0.0;          // the steepest point; the crossing where none is clear
        double rise = 0.0;           // of the band-passed light, trough to peak
    };

    explicit UpstrokeTiming(double sampleRate);

    // What the rhythm expects of the next beat: its half-way crossing (0: unknown), how near it is
    // on time, and the least rise that is more than the count noise.
    struct Expected {
        double crossingS = 0.0;
        double withinS = 0.0;
        double leastRise = 0.0;
    };

    // The upstroke's times; its samples are still in the history. An upstroke that rose twice
    // (its crossing on the first rise, its steepest point on the second, each rise clear of the
    // noise) is the one of its rises whose crossing alone comes on time, timed and sized on that
    // rise; taken whole otherwise (and always with no rhythm: {}).
    Times of(const PulseHistory &history, const UpstrokeFinder::Upstroke &upstroke,
             const Expected &expected) const;

    // Where the light falls fastest (the upstroke is steepest) between two samples; a negative
    // time when the slope still steepens beyond the window's edge. The slope there, if asked for.
    static double steepestS(const PulseHistory &history, uint64_t from, uint64_t to, double *slope = nullptr);
    // The steepest point on a five-point slope, within two samples of the seven-point one's
    // (steepestS): a sharp foot's rise, which the longer slope spreads over the top. Negative
    // where its samples are not all held.
    static double sharpS(const PulseHistory &history, double steepestS);
    // A least-squares slope of the falling light around sample i, over the counts reach either
    // side (seven points, unless asked): smooth, and of fixed, even delay.
    static constexpr uint64_t slopeReach = 3;
    static double slopeAt(const PulseHistory &history, uint64_t i, uint64_t reach = slopeReach);

private:
    // Where the band-passed light first reaches level between two samples; at is the sample that
    // reached it.
    static double crossingS(const PulseHistory &history, double level, uint64_t from, uint64_t to,
                            uint64_t &at);
    // Where a parabola through the slopes around sample best peaks.
    static double peakS(const PulseHistory &history, uint64_t best, uint64_t reach);

    uint64_t lag;  // samples the band-pass's upstroke comes after the light's, at most
};
