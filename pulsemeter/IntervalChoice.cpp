#include "pulsemeter/IntervalChoice.h"

IntervalChoice::Choice IntervalChoice::choose(const IntervalTracker::Interval &rhythm,
                                              const IntervalTracker::Interval &timed) {
    if (rhythm.normal && timed.normal) {
        if (rhythm.followsAccepted && timed.followsAccepted) {
            const double dr = rhythm.ibiS - lastRhythmIbiS;
            const double dt = timed.ibiS - lastTimedIbiS;
            const double a = comparedBeats < jitterBeats ? 1.0 / (comparedBeats + 1.0) : 1.0 / jitterBeats;
            rhythmJitter += a * (dr * dr - rhythmJitter);
            timedJitter += a * (dt * dt - timedJitter);
            ++comparedBeats;
        }
        lastRhythmIbiS = rhythm.ibiS;
        lastTimedIbiS = timed.ibiS;
    }
    const bool useTimed = comparedBeats == 0 || timedJitter <= rhythmJitter;
    Choice c;
    c.ibiS = useTimed && timed.normal ? timed.ibiS : rhythm.ibiS;
    c.normal = rhythm.normal && (!useTimed || timed.normal);
    c.followsAccepted = rhythm.followsAccepted && (!useTimed || timed.followsAccepted);
    return c;
}

void IntervalChoice::reset() {
    comparedBeats = 0;
    rhythmJitter = 0.0;
    timedJitter = 0.0;
}
