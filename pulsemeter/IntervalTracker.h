#pragma once

#include <cstddef>

#include "pulsemeter/BeatThresholds.h"

// Turns detected beat times into beat-to-beat intervals a person can trust.
// An interval is reported only when it lies within 30..220 bpm and the rhythm is
// known (a few consecutive intervals that agree with each other). A heart that
// really changes its pace is followed: an interval near the recent median, or near
// the one before it, is a normal one. One much shorter is a suspected ectopic
// beat, and one much longer its pause or a beat the pulse did not show: their
// beats are reported, but they and the interval after them are kept out of the
// rate and of the variability, as HRV standards ask. Fixed storage, no allocation.
class IntervalTracker {
public:
    static constexpr std::size_t lockIntervals = 3;    // agreeing intervals before the first report
    static constexpr std::size_t relockIntervals = 1;  // after a loss, agreeing with the rhythm it had
    static constexpr std::size_t medianOf = 9;         // recent intervals the median is taken over
    static constexpr std::size_t recentOf = 5;         // recent intervals the quickening pace is taken from
    static constexpr std::size_t averageOf = 10;       // recent intervals the reported rate is taken over
    static constexpr std::size_t relearnAfter = 4;     // rejections in a row that mean the rhythm changed

    struct Interval {
        bool accepted = false;
        double ibiS = 0.0;             // this interval, seconds
        double bpm = 0.0;              // rate over the last few accepted intervals
        bool followsAccepted = false;  // the interval before it is normal too (for successive differences)
        bool normal = false;           // a normal-to-normal interval: counts for the rate and the variability
    };

    // A beat detected at timeS seconds; clearShape says it looks like the recent beats. The
    // first beat (or the first after a reset) only starts an interval. While the rhythm is
    // unknown, only beats of a clear shape make it known: drift and artefacts, which can be as
    // regular for a few beats, seldom look like the pulse.
    Interval beat(double timeS, bool clearShape = true);

    // Forgets the rhythm, as when the finger is lifted.
    void reset();

    // Known from three agreeing intervals; after the pulse was lost, from one between beats shaped
    // like the ones before that agrees with the rhythm it had: the same heart and the same pulse,
    // found again, which drift seldom imitates in both interval and shape.
    bool locked() const;
    // Known from its own agreeing intervals, not only from the rhythm remembered: the beats that
    // made them are the rhythm's too.
    bool lockedAfresh() const { return count >= lockIntervals; }
    // Not yet known, but candidate intervals agree so far and the last candidate came within the
    // slowest interval before nowS: a rhythm being found.
    bool finding(double nowS) const {
        return !locked() && count > 0 && haveLastBeat && nowS - lastBeatS <= beat_thresholds::maxIntervalS;
    }
    // The interval to expect next, seconds, from the recent normal intervals; 0 while the rhythm is unknown.
    double expectedIntervalS() const;

private:
    static constexpr std::size_t capacity = averageOf > medianOf ? averageOf : medianOf;

    void push(double ibiS);
    double rate() const;
    double median(std::size_t n) const;
    double recent(std::size_t back) const { return history[(next + capacity - 1 - back) % capacity]; }

    double history[capacity] = {};  // accepted (or, before the lock, candidate) intervals
    std::size_t next = 0;
    std::size_t count = 0;
    // Intervals pushed since the last silence (no beat within the slowest interval).
    std::size_t sinceSilence = 0;

    double remembered = 0.0;  // the median interval when the rhythm was last forgotten, s
    bool haveLastBeat = false;
    double lastBeatS = 0.0;
    bool lastAccepted = false;   // the last interval was a normal one
    bool lastSuspect = false;    // the last interval was left out, so the next one is too
    bool lastPremature = false;  // the last interval was a suspected premature beat
    std::size_t rejectedInRow = 0;
};
