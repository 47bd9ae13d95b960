#pragma once

#include "HrvSummary.h"

// Whoever shows the pulse meter's findings (the console and CSV report, or a test).
class PulseListener {
public:
    virtual ~PulseListener() = default;
    // A beat at timeS seconds since the first sample, the interval before it, and
    // the rate over the last few beats.
    virtual void beat(double timeS, double ibiMs, double bpm) = 0;
    virtual void hrv(const HrvSummary::Figures &figures) = 0;
    // The pulse was lost: no finger, too little or too much light, or no beat for a while.
    virtual void noFinger() = 0;
};
