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
    if (lightOk && badLightSamples > 0) lightBackS = now;
    badLightSamples = lightOk ? 0 : badLightSamples + 1;
    if (candidate.found && lightOk) decide(candidate);
    watchFinger(now, lightOk);
    reportHrv(now);
}

void PulseMeter::decide(const BeatDetector::Beat &candidate) {
    // Once the rhythm is known, an upstroke with nothing of the recent beats' shape is an
    // artefact: it neither is a beat nor ends an interval.
    if (tracker.locked() && candidate.quality < beat_thresholds::artefactQuality) return;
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
    if (rhythm.accepted) report(candidate, rhythm.bpm, interval);
    detector->expectInterval(tracker.expectedIntervalS());
}

bool PulseMeter::timedOnGuess(const BeatDetector::Beat &beat) const {
    for (const Guess &g : guesses)
        if (g.toS > beat.timeS - upstrokeReachS && g.fromS < beat.timeS + upstrokeReachS) return true;
    return false;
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
    const bool neverFound = state == State::starting && now - startS > startGraceS;
    const bool notFoundAgain = state == State::noFinger && lightOk && now - lightBackS > startGraceS;
    if (pulseGone || neverFound || notFoundAgain) lose(State::noPulse);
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
    state = why;
    forgetRhythm();
    detector->expectInterval(0.0);
    detector->forgetAmplitude();
}

void PulseMeter::forgetRhythm() {
    tracker.reset();
    timing.reset();
    lastTimedOnGuess = false;
    lastUntrusted = false;
}
