#pragma once

#include <cstddef>

#include "pulsemeter/BeatThresholds.h"

// Short-term heart-rate variability over one report period: SDNN (standard deviation of the
// normal intervals) and RMSSD (root mean square of the differences between successive
// intervals, taken only where two normal intervals follow each other), with how many beats
// were reported, how many intervals the figures used, and the period's signal quality (the
// mean of its beats' likeness to the recent beats). Fixed storage, no allocation.
class HrvSummary {
public:
    // 10 s at 220 bpm is under 40 beats.
    static constexpr std::size_t capacity = 64;
    struct Figures {
        std::size_t beats = 0;  // reported in the period
        std::size_t used = 0;   // normal intervals in SDNN and RMSSD
        double sdnnMs = 0.0;
        double rmssdMs = 0.0;
        double quality = 0.0;  // 0..1
        bool trusted() const { return quality >= beat_thresholds::trustedQuality; }
    };

    // One normal interval; followsAccepted says the interval before it was a normal one too.
    void add(double ibiMs, bool followsAccepted);
    // One reported beat and its quality (0..1).
    void beat(double quality);
    Figures figures() const;
    void clear();

private:
    double intervals[capacity] = {};
    bool successive[capacity] = {};
    std::size_t count = 0;
    std::size_t beats = 0;
    double qualitySum = 0.0;
};
