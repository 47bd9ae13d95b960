#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pulsemeter/BeatDetector.h"
#include "pulsemeter/HrvSummary.h"
#include "pulsemeter/IntervalChoice.h"
#include "pulsemeter/IntervalTracker.h"
#include "pulsemeter/PulseListener.h"

// The pulse meter proper, fed one sensor count per sample period, as a pipeline: the sample, the
// detector's stages (a candidate beat, timed, with its likeness to the recent beats), the beat
// decided on the rhythm (the interval tracker), its interval from the beat's own time, the beat
// reported (and, as a rhythm becomes known, the beats held back that made it), a heart-rate
// variability summary every report period, and whether a finger is there at all. No allocation;
// nothing here knows about the sensor or the clock.
class PulseMeter {
public:
    static constexpr double hrvPeriodS = 10.0;
    static constexpr double minLevel = 100.0;    // counts; below it a pulse is a count or two
    static constexpr double maxLevel = 65000.0;  // counts; the sensor saturates at 65535
    static constexpr double badLightS = 0.5;     // of light out of range before the finger counts as gone
    static constexpr double noPulseS = 6.0;      // three beats missed at the slowest rate, 30 bpm
    static constexpr double startGraceS = 10.0;  // the filter settling and the first agreeing beats
    // Beyond it, "no pulse" waits on candidate beats that agree so far for up to noPulseS more.
    // Conversions lost (a late read) are bridged by a straight line. Over one lost conversion at
    // 40 a second it times an upstroke within 10 ms even at 150 bpm; over two, only to 20 ms, and
    // worse as the gap grows: a beat within reach of a longer gap is not trusted.
    static constexpr double trustedGapS = 0.06;
    static constexpr double upstrokeReachS = 0.075;  // of the beat's time, either way: its upstroke

    PulseMeter(double sampleRate, PulseListener &listener);
    PulseMeter(const PulseMeter &) = delete;
    PulseMeter &operator=(const PulseMeter &) = delete;

    // One conversion: its count and the time it ended, seconds from any fixed start.
    void add(uint16_t count, double timeS);
    // A read of the sensor failed. Nothing measured before it is joined to what comes after:
    // no beat is found across it, no interval or figure spans it, and the rhythm starts again
    // from the beats after it.
    void readFailed();
    bool fingerPresent() const { return state == State::present; }

private:
    enum class State { starting, present, noFinger, noPulse };

    // The detector, the rhythm and the figures anew, as for a new finger found again.
    void restart();
    // Fills the conversions lost before this one.
    void bridge(uint16_t count, double timeS);
    void addOne(double count, double timeS);
    // Where a beat is decided: a candidate that is no artefact, on a rhythm the tracker knows.
    void decide(const BeatDetector::Beat &candidate);
    // The beat's upstroke holds counts guessed over a long gap.
    bool timedOnGuess(const BeatDetector::Beat &beat) const;
    void report(const BeatDetector::Beat &beat, double bpm, const IntervalChoice::Choice &interval);
    void watchFinger(double now, bool lightOk);
    void reportHrv(double now);
    // The pulse is lost, for want of a finger or of a pulse in the light: said once.
    void lose(State why);
    // The tracked rhythm and intervals, as for a new finger.
    void forgetRhythm();
    // The rhythm has just become known at the beat `known`: the candidates held back while it was
    // not, which it explains, are reported first, each with its own time.
    void reportHeld(const BeatDetector::Beat &known, double bpm);
    // The rate over the timed intervals of the held beats from `first` on and of `known` (single
    // intervals of the rhythm only), 0 when there is none: the first held line's rate. One
    // crossing interval there, with the band-pass still settling, is no rate.
    double heldTimedBpm(const BeatDetector::Beat &known, std::size_t first, double expected) const;

    double rate;
    PulseListener &out;
    // Built anew after a failed read: its filter would ring at the step across the gap.
    std::optional<BeatDetector> detector;
    IntervalTracker tracker;  // of the beats' half-way crossings: the rhythm
    IntervalTracker timing;   // of the beats' times: the intervals
    HrvSummary summary;

    // The candidates since the rhythm was last known, newest last: real beats, mostly, held back
    // while the intervals did not yet agree.
    static constexpr std::size_t heldCapacity = 16;
    BeatDetector::Beat held[heldCapacity];
    std::size_t heldCount = 0;

    State state = State::starting;
    static constexpr long maxHeld = 400;  // samples filled over a gap, 10 s at most

    bool started = false;         // false again after a failed read: a gap is not held over
    bool freshSinceFault = true;  // nothing added since the detector was built
    double startS = 0.0;
    double lastS = 0.0;
    uint16_t lastCount = 0;
    uint64_t badLightSamples = 0;
    double lightBackS = 0.0;  // when the light last came back in range
    bool graceSpent = false;  // the grace since then, or since the start, has run out
    double lastAcceptedS = 0.0;
    double nextHrvS = hrvPeriodS;
    // The last gaps bridged by a guess, between the counts either side: a beat is decided a
    // refractory time or more after its upstroke, and a busy machine may stall again meanwhile.
    struct Guess {
        double fromS = -1.0;
        double toS = -1.0;
    };
    static constexpr std::size_t guessesKept = 32;
    Guess guesses[guessesKept] = {};
    std::size_t nextGuess = 0;
    bool lastTimedOnGuess = false;  // the last beat of the rhythm
    bool lastUntrusted = false;     // the last beat's interval counts for nothing
};
