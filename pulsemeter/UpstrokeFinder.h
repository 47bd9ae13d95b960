#pragma once

#include <cstdint>

#include "pulsemeter/PulseHistory.h"

// The pulse's upstrokes in the band-passed light, as trough-to-peak runs: each turn is confirmed
// only once the signal has moved back by the given amount (a fraction of the recent beat
// amplitude), so a ripple on the way up or down is no turn. No allocation.
class UpstrokeFinder {
public:
    struct Upstroke {
        double low = 0.0;
        uint64_t lowIndex = 0;
        double high = 0.0;
        uint64_t highIndex = 0;
        double rise() const { return high - low; }
    };

    // Sample n of the band-passed light and the move back that confirms a turn. True, with the
    // upstroke, when it confirms a peak that follows a trough.
    bool add(double band, uint64_t n, double turn, Upstroke &found);

    // The largest rise of the band-passed light to a peak from a sample at or after `from`, the
    // peak at or after `peakFrom` and before `to` (all held): an upstroke however small its
    // turns. False when the light there only falls.
    static bool largestRise(const PulseHistory &history, uint64_t from, uint64_t peakFrom, uint64_t to,
                            Upstroke &found);

private:
    bool rising = false;
    double extreme = 0.0;
    uint64_t extremeIndex = 0;
    bool haveTrough = false;
    double trough = 0.0;
    uint64_t troughIndex = 0;
};
