#pragma once

#include "pulsemeter/IntervalTracker.h"

// Which of two timings of the same beats gives the interval reported: the half-way crossing,
// steady on a faint pulse but moved by the band-pass's phase as the rhythm changes, or the
// steepest point, free of that phase but shaken by count noise on a sharp upstroke. Both see the
// same heart, so the one whose intervals have lately changed less from beat to beat carries less
// noise: its interval is reported. No allocation.
class IntervalChoice {
public:
    struct Choice {
        double ibiS = 0.0;
        bool normal = false;           // counts for the rate and the variability
        bool followsAccepted = false;  // the interval before is normal too
    };

    // The same beat's interval in each timing: the rhythm's (whether the beat is reported) and
    // the steepest point's.
    Choice choose(const IntervalTracker::Interval &rhythm, const IntervalTracker::Interval &timed);
    // As for a new finger.
    void reset();

private:
    static constexpr unsigned jitterBeats = 20;  // the mean square change is taken over about as many
    unsigned comparedBeats = 0;
    // Mean square change of successive intervals, seconds squared, in each timing.
    double rhythmJitter = 0.0;
    double timedJitter = 0.0;
    double lastRhythmIbiS = 0.0;
    double lastTimedIbiS = 0.0;
};
