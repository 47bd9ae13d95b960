/*
 * Gathers a period's normal intervals and beat qualities, and works out SDNN, RMSSD and the mean
 * quality on request. Asking for the figures changes nothing: the period runs on until clear().
 */
#include "pulsemeter/HrvSummary.h"

#include <cmath>

void HrvSummary::add(double ibiMs, bool followsAccepted) {
    // Intervals past the 64th are dropped while beat() goes on counting, so beats may exceed used.
    if (count == capacity) return;
    // A difference needs its predecessor in this same period.
    successive[count] = followsAccepted && count > 0;
    intervals[count] = ibiMs;
    ++count;
}

void HrvSummary::beat(double quality) {
    ++beats;
    qualitySum += quality;
}

HrvSummary::Figures HrvSummary::figures() const {
    Figures out;
    out.beats = beats;
    out.used = count;
    out.quality = beats > 0 ? qualitySum / static_cast<double>(beats) : 0.0;
    if (count >= 2) {
        double mean = 0.0;
        for (std::size_t i = 0; i < count; ++i) mean += intervals[i];
        mean /= static_cast<double>(count);
        double squares = 0.0;
        for (std::size_t i = 0; i < count; ++i) squares += (intervals[i] - mean) * (intervals[i] - mean);
        // Over count - 1, as the mean comes from the same intervals: 790, 800 and 810 ms give
        // sqrt(200 / 2) = 10 ms.
        out.sdnnMs = std::sqrt(squares / static_cast<double>(count - 1));
    }
    double diffSquares = 0.0;
    std::size_t diffs = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (!successive[i]) continue;
        const double d = intervals[i] - intervals[i - 1];
        diffSquares += d * d;
        ++diffs;
    }
    if (diffs > 0) out.rmssdMs = std::sqrt(diffSquares / static_cast<double>(diffs));
    return out;
}

void HrvSummary::clear() {
    // The arrays can keep their old values: nothing at or past count is read.
    count = 0;
    beats = 0;
    qualitySum = 0.0;
}
