#pragma once

#include "pulsemeter/HrvSummary.h"

// One reported beat.
struct BeatInfo {
    double timeS = 0.0;    // seconds since the first conversion
    double ibiMs = 0.0;    // the interval before it
    double bpm = 0.0;      // the rate over the last few normal intervals
    double quality = 0.0;  // 0..1: how much the beat looks like the recent ones
    bool normal = true;  // false: a suspected ectopic beat, its pause, or the interval after; left out of HRV
};

// Whoever shows the pulse meter's findings (the console and CSV report, or a test).
class PulseListener {
public:
    virtual ~PulseListener() = default;
    virtual void beat(const BeatInfo &beat) = 0;
    virtual void hrv(const HrvSummary::Figures &figures) = 0;
    // No finger: too little or too much light.
    virtual void noFinger() = 0;
    // A finger (the light in range) but no pulse in it for a while.
    virtual void noPulse() = 0;
};
