#include "pulsemeter/IntervalChoice.h"

IntervalChoice::Choice IntervalChoice::choose(const IntervalTracker::Interval &rhythm,
                                              const IntervalTracker::Interval &timed) {
    Choice c;
    // Where the beat's own timing has no interval to give (a premature beat seen only there), the
    // rhythm's is shown, and it counts for nothing.
    c.ibiS = timed.normal ? timed.ibiS : rhythm.ibiS;
    c.normal = rhythm.normal && timed.normal;
    c.followsAccepted = rhythm.followsAccepted && timed.followsAccepted;
    return c;
}
