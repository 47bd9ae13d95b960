#include "pulsemeter/PulseMeter.h"

#include <cmath>

#include "pulsemeter/BeatThresholds.h"

PulseMeter::PulseMeter(double sampleRate, PulseListener &listener)
    : rate(sampleRate), out(listener), detector(std::in_place, sampleRate) {}

void PulseMeter::add(uint16_t count, double timeS) {
    // Held up for longer than a pulse may go missing (a program stopped and continued, a machine
    // suspended): nothing before is joined to what comes after, as after a failed read, and no
    // pulse is said lost for the time it was not looked for.
    if (started && timeS - lastS > noPulseS) restart();
    if (!started) {
        started = true;
        startS = timeS;
        graceSpent = false;
        nextHrvS = timeS + hrvPeriodS;
    } else if (timeS - lastS > 1.5 / rate) {
        bridge(count, timeS);
    }
    lastS = timeS;
    lastCount = count;
    freshSinceFault = false;
    addOne(count, timeS);
}

void PulseMeter::bridge(uint16_t count, double timeS) {
    // Conversions lost on the way (a read late by more than a conversion, or a full ring): the
    // filter wants evenly spaced samples, so the gap is bridged by a straight line from the last
    // count to this one, which places an upstroke within it about where it was. Over a longer
    // gap the line is a guess at the upstroke, not its measure: known as such before a beat is
    // decided on it.
    if (timeS - lastS > trustedGapS) {
        guesses[nextGuess] = {lastS, timeS};
        nextGuess = (nextGuess + 1) % guessesKept;
    }
    const auto missing = std::lround((timeS - lastS) * rate) - 1;
    const long filled = missing < maxHeld ? missing : maxHeld;
    const double last = lastCount;
    for (long i = 1; i <= filled; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(missing + 1);
        addOne(last + f * (count - last), lastS + f * (timeS - lastS));
    }
}

void PulseMeter::readFailed() {
    // A fault lasting many reads costs one restart.
    if (freshSinceFault) return;
    freshSinceFault = true;
    restart();
}

void PulseMeter::restart() {
    // Before a finger is found again the pulse is only looked for; one already lost stays so.
    if (state == State::present) state = State::starting;
    forgetRhythm();
    summary.clear();
    detector.emplace(rate);
    badLightSamples = 0;
    started = false;
}

void PulseMeter::addOne(double count, double now) {
    const BeatDetector::Beat candidate = detector->add(count, now);
    // The count itself, not the slower mean: a lifted finger is seen within a blink.
    const bool lightOk = count >= minLevel && count <= maxLevel;
    if (lightOk && badLightSamples > 0) {
        lightBackS = now;
        graceSpent = false;
    }
    badLightSamples = lightOk ? 0 : badLightSamples + 1;
    if (candidate.found && lightOk) decide(candidate);
    watchFinger(now, lightOk);
    reportHrv(now);
}

void PulseMeter::decide(const BeatDetector::Beat &candidate) {
    // Once the rhythm is known, an upstroke with nothing of the recent beats' shape is an
    // artefact: it neither is a beat nor ends an interval.
    const bool known = tracker.locked();
    if (known && candidate.quality < beat_thresholds::artefactQuality) return;
    // The rhythm (whether a beat is reported, and the rate) is judged on the crossings; the
    // interval reported is the beats' own times'.
    const bool clear = candidate.quality >= beat_thresholds::clearQuality;
    const IntervalTracker::Interval rhythm = tracker.beat(candidate.rhythmS, clear);
    const IntervalTracker::Interval timed = timing.beat(candidate.timeS, clear);
    IntervalChoice::Choice interval = IntervalChoice::choose(rhythm, timed);
    // A beat timed on a guessed stretch is still a beat of the rhythm, but the intervals either
    // side of it are no measure: they count for nothing, and the next one has no normal
    // interval before it.
    const bool guessed = timedOnGuess(candidate);
    const bool untrusted = guessed || lastTimedOnGuess;
    interval.followsAccepted = interval.followsAccepted && !lastUntrusted;
    interval.normal = interval.normal && !untrusted;
    lastTimedOnGuess = guessed;
    lastUntrusted = untrusted;
    if (rhythm.accepted) {
        if (!known && tracker.lockedAfresh()) reportHeld(candidate, rhythm.bpm);
        report(candidate, rhythm.bpm, interval);
    } else if (!tracker.locked()) {
        if (heldCount == heldCapacity) {
            for (std::size_t i = 1; i < heldCapacity; ++i) held[i - 1] = held[i];
            --heldCount;
        }
        held[heldCount++] = candidate;
    }
    detector->expectInterval(tracker.expectedIntervalS());
}

bool PulseMeter::timedOnGuess(const BeatDetector::Beat &beat) const {
    for (const Guess &g : guesses)
        if (g.toS > beat.timeS - upstrokeReachS && g.fromS < beat.timeS + upstrokeReachS) return true;
    return false;
}

namespace {

// A held candidate `gapS` before the next beat of a rhythm of `expectedS`: one interval of it, or
// two with the beat between unseen, as the rhythm's own pauses are. A candidate with
// little of a beat's shape (the shape is barely learnt at the start) must keep time as strictly as
// the intervals that make a rhythm known.
bool heldFits(double gapS, double expectedS, double quality) {
    const long n = std::lround(gapS / expectedS);
    const bool shaped = quality >= beat_thresholds::artefactQuality;
    if (n == 1) {
        const double tolerance = shaped ? beat_thresholds::tolerance : beat_thresholds::lockTolerance;
        return std::fabs(gapS - expectedS) <= tolerance * expectedS;
    }
    return shaped && n == 2 &&
           std::fabs(gapS - 2.0 * expectedS) <= beat_thresholds::pauseTolerance * expectedS;
}

}  // namespace

void PulseMeter::reportHeld(const BeatDetector::Beat &known, double bpm) {
    // Back from the beat that made the rhythm known, as long as each held candidate keeps its time.
    const double expected = tracker.expectedIntervalS();
    std::size_t first = heldCount;
    double next = known.rhythmS;
    auto fits = [&](double laterS, std::size_t i) {
        return heldFits(laterS - held[i].rhythmS, expected, held[i].quality);
    };
    while (first > 0) {
        if (fits(next, first - 1)) {
            next = held[first - 1].rhythmS;
            --first;
            continue;
        }
        // One that keeps no time, where the two before it keep the rhythm's: an extra between its
        // beats (a ripple while the light settles), left out.
        if (first < 3 || !fits(next, first - 2) || !fits(held[first - 2].rhythmS, first - 3)) break;
        for (std::size_t i = first - 1; i + 1 < heldCount; ++i) held[i] = held[i + 1];
        --heldCount;
        --first;
    }
    // The first only starts the interval to the next: without one of its own it is not reported.
    // Their intervals, measured before the rhythm was known (the light may still have been
    // settling), are kept out of the variability; each is given the rate over the intervals of
    // the rhythm up to it.
    auto gap = [this](std::size_t i) { return held[i].rhythmS - held[i - 1].rhythmS; };
    const double firstBpm = heldTimedBpm(known, first, expected);
    for (std::size_t i = first + 1; i < heldCount; ++i) {
        IntervalChoice::Choice interval;
        interval.ibiS = held[i].timeS - held[i - 1].timeS;
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t k = i; k > first && n < IntervalTracker::averageOf; --k) {
            if (std::lround(gap(k) / expected) != 1) continue;
            sum += gap(k);
            ++n;
        }
        double lineBpm = n > 0 ? 60.0 * static_cast<double>(n) / sum : bpm;
        if (i == first + 1 && firstBpm > 0.0) lineBpm = firstBpm;
        report(held[i], lineBpm, interval);
    }
    heldCount = 0;
}

double PulseMeter::heldTimedBpm(const BeatDetector::Beat &known, std::size_t first, double expected) const {
    double sum = 0.0;
    std::size_t n = 0;
    auto add = [&](const BeatDetector::Beat &later, const BeatDetector::Beat &earlier) {
        if (std::lround((later.rhythmS - earlier.rhythmS) / expected) != 1) return;
        sum += later.timeS - earlier.timeS;
        ++n;
    };
    for (std::size_t i = first + 1; i < heldCount; ++i) add(held[i], held[i - 1]);
    if (first < heldCount) add(known, held[heldCount - 1]);
    return n > 0 ? 60.0 * static_cast<double>(n) / sum : 0.0;
}

void PulseMeter::report(const BeatDetector::Beat &beat, double bpm, const IntervalChoice::Choice &interval) {
    state = State::present;
    lastAcceptedS = beat.timeS;
    BeatInfo info;
    info.timeS = beat.timeS;
    info.ibiMs = 1000.0 * interval.ibiS;
    info.bpm = bpm;
    info.quality = beat.quality;
    info.normal = interval.normal;
    out.beat(info);
    summary.beat(beat.quality);
    if (info.normal) summary.add(info.ibiMs, interval.followsAccepted);
}

void PulseMeter::watchFinger(double now, bool lightOk) {
    if (static_cast<double>(badLightSamples) >= badLightS * rate) {
        lose(State::noFinger);
        return;
    }
    // The light in range, but no beat: since the last one, since the start, or since the finger
    // came back.
    const bool pulseGone = state == State::present && now - lastAcceptedS > noPulseS;
    double sinceS = 0.0;  // into the start's grace, or the finger's return's
    if (state == State::starting)
        sinceS = now - startS;
    else if (state == State::noFinger && lightOk)
        sinceS = now - lightBackS;
    if (sinceS > startGraceS && !graceSpent) {
        // The beat amplitude learnt while the light settled has made no rhythm known: it starts again.
        graceSpent = true;
        detector->forgetAmplitude();
    }
    // Beats shaped like a pulse that agree so far, coming one after another, are a rhythm being
    // found: the verdict waits on them, as long as a pulse may go missing.
    const bool finding = tracker.finding(now) && sinceS <= startGraceS + noPulseS;
    if (pulseGone || (sinceS > startGraceS && !finding)) lose(State::noPulse);
}

void PulseMeter::reportHrv(double now) {
    if (now < nextHrvS) return;
    nextHrvS += hrvPeriodS;
    const HrvSummary::Figures figures = summary.figures();
    // Fewer than two intervals give no variability worth a line.
    if (figures.used >= 2) out.hrv(figures);
    summary.clear();
}

void PulseMeter::lose(State why) {
    if (state != why) {
        if (why == State::noFinger)
            out.noFinger();
        else
            out.noPulse();
    }
    // A rhythm lost is forgotten. Before one is known, "no pulse" is the light's verdict so far,
    // not the end of looking: the candidates stay, and the beats to come may yet agree with them.
    if (why == State::noFinger || state == State::present) forgetRhythm();
    state = why;
    detector->expectInterval(0.0);
    detector->forgetAmplitude();
}

void PulseMeter::forgetRhythm() {
    heldCount = 0;
    tracker.reset();
    timing.reset();
    lastTimedOnGuess = false;
    lastUntrusted = false;
}
