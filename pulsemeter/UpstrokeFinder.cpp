/*
 * Finds trough-to-peak runs in two ways: add follows the light sample by sample as a two-state
 * machine, while largestRise keeps no state and searches samples already in the history.
 */
#include "pulsemeter/UpstrokeFinder.h"

#include <algorithm>

// With turn 2 and bands 5, 3, 6, 9, 8, 6 the third sample confirms the trough at 3, and the last,
// below 9 - 2, confirms the peak at 9.
bool UpstrokeFinder::add(double band, uint64_t n, double turn, Upstroke &found) {
    bool peak = false;
    if (rising) {
        if (band >= extreme) {
            extreme = band;
            extremeIndex = n;
        } else if (band < extreme - turn) {
            if (haveTrough) {
                found = {trough, troughIndex, extreme, extremeIndex};
                peak = true;
            }
            rising = false;
            extreme = band;
            extremeIndex = n;
        }
    } else {
        // Sample 0 sets the extreme whatever its value, or the first trough would be measured from
        // 0.0.
        if (band <= extreme || n == 0) {
            extreme = band;
            extremeIndex = n;
        } else if (band > extreme + turn) {
            haveTrough = true;
            trough = extreme;
            troughIndex = extremeIndex;
            rising = true;
            extreme = band;
            extremeIndex = n;
        }
    }
    return peak;
}

bool UpstrokeFinder::largestRise(const PulseHistory &history, uint64_t from, uint64_t peakFrom, uint64_t to,
                                 Upstroke &found) {
    bool any = false;
    for (uint64_t i = std::max(from + 1, peakFrom); i < to; ++i) {
        const double b = history.band(i);
        // A peak: the light falls, or stays, after it, and rose to it.
        if (history.band(i + 1) > b || history.band(i - 1) > b) continue;
        // Its upstroke starts at the lowest point since the light was last as high.
        uint64_t low = i;
        // The walk ends at from or at the first sample above b; of equal lows the one nearest the
        // peak is kept.
        for (uint64_t j = i; j-- > from && history.band(j) <= b;)
            if (history.band(j) < history.band(low)) low = j;
        const double rise = b - history.band(low);
        if (rise > 0.0 && (!any || rise > found.rise())) {
            found = {history.band(low), low, b, i};
            any = true;
        }
    }
    return any;
}
