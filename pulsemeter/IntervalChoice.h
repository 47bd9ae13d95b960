#pragma once

#include "pulsemeter/IntervalTracker.h"

// The interval reported for a beat, from its two trackers: the beat's own time's (its upstroke
// matched against the recent beats'), which is what the interval is; and the rhythm's, of the
// half-way crossings, which decides whether the beat is reported at all. The interval counts for
// the rate and the variability only where both call it normal. A choice between the two timings
// by their beat-to-beat jitter was tried and dropped: the crossing, moved by the band-pass's
// memory of the beats before, smooths the heart's own changes, so it seemed the steadier and was
// chosen where it was the further from the ECG.
class IntervalChoice {
public:
    struct Choice {
        double ibiS = 0.0;
        bool normal = false;           // counts for the rate and the variability
        bool followsAccepted = false;  // the interval before is normal too
    };

    // The same beat's interval in each timing: the rhythm's and the beat time's.
    static Choice choose(const IntervalTracker::Interval &rhythm, const IntervalTracker::Interval &timed);
};
