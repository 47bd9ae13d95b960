#include "pulsemeter/PulseMeter.h"

#include <cmath>

PulseMeter::PulseMeter(double sampleRate, PulseListener &listener)
    : rate(sampleRate), out(listener), detector(std::in_place, sampleRate) {}

void PulseMeter::add(uint16_t count, double timeS) {
    // A conversion lost on the way (a full ring): the filter wants evenly spaced samples, so the
    // count is held over the gap, as the chip holds its count.
    if (!started) {
        started = true;
        startS = timeS;
        nextHrvS = timeS + hrvPeriodS;
    } else if (timeS - lastS > 1.5 / rate) {
        const auto missing = std::lround((timeS - lastS) * rate) - 1;
        const long held = missing < maxHeld ? missing : maxHeld;
        for (long i = 1; i <= held; ++i)
            addOne(lastCount,
                   lastS + (timeS - lastS) * static_cast<double>(i) / static_cast<double>(missing + 1));
    }
    lastS = timeS;
    lastCount = count;
    freshSinceFault = false;
    addOne(count, timeS);
}

void PulseMeter::readFailed() {
    // A fault lasting many reads costs one restart.
    if (freshSinceFault) return;
    freshSinceFault = true;
    // Before a finger is found again the pulse is only looked for; one already lost stays so.
    if (state == State::present) state = State::starting;
    forgetRhythm();
    summary.clear();
    detector.emplace(rate);
    badLightSamples = 0;
    started = false;
}

void PulseMeter::addOne(uint16_t count, double now) {
    const BeatDetector::Beat beat = detector->add(count, now);

    // The count itself, not the slower mean: a lifted finger is seen within a blink.
    const bool lightOk = count >= minLevel && count <= maxLevel;
    badLightSamples = lightOk ? 0 : badLightSamples + 1;

    // Once the rhythm is known, an upstroke with nothing of the recent beats' shape is an
    // artefact: it neither is a beat nor ends an interval.
    const bool artefact = beat.found && tracker.locked() && beat.quality < artefactQuality;
    if (beat.found && lightOk && !artefact) {
        // Two timings of the same beats: the half-way crossing, steady on a faint pulse but moved
        // by the band-pass's phase as the rhythm changes, and the steepest point, free of that
        // phase but shaken by count noise on a sharp upstroke. The rhythm (whether a beat is
        // reported, and the rate) is judged on the crossings; the interval reported is taken
        // from whichever timing's intervals have lately changed less from beat to beat, the
        // one with less noise, since both see the same heart.
        const bool clear = beat.quality >= clearQuality;
        const IntervalTracker::Interval interval = tracker.beat(beat.rhythmS, clear);
        const IntervalTracker::Interval timed = timing.beat(beat.timeS, clear);
        if (interval.normal && timed.normal) {
            if (interval.followsAccepted && timed.followsAccepted) {
                const double dr = interval.ibiS - lastRhythmIbiS;
                const double dt = timed.ibiS - lastTimedIbiS;
                const double a =
                    comparedBeats < jitterBeats ? 1.0 / (comparedBeats + 1.0) : 1.0 / jitterBeats;
                rhythmJitter += a * (dr * dr - rhythmJitter);
                timedJitter += a * (dt * dt - timedJitter);
                ++comparedBeats;
            }
            lastRhythmIbiS = interval.ibiS;
            lastTimedIbiS = timed.ibiS;
        }
        const bool useTimed = comparedBeats == 0 || timedJitter <= rhythmJitter;
        if (interval.accepted) {
            state = State::present;
            lastAcceptedS = beat.timeS;
            BeatInfo info;
            info.timeS = beat.timeS;
            info.ibiMs = 1000.0 * (useTimed && timed.normal ? timed.ibiS : interval.ibiS);
            info.bpm = interval.bpm;
            info.quality = beat.quality;
            info.normal = interval.normal && (!useTimed || timed.normal);
            out.beat(info);
            summary.beat(beat.quality);
            const bool follows = interval.followsAccepted && (!useTimed || timed.followsAccepted);
            if (info.normal) summary.add(info.ibiMs, follows);
        }
        detector->expectInterval(tracker.expectedIntervalS());
    }

    const bool lightGone = static_cast<double>(badLightSamples) >= badLightS * rate;
    const bool pulseGone = state == State::present && now - lastAcceptedS > noPulseS;
    const bool neverFound = state == State::starting && now - startS > startGraceS;
    if (lightGone || pulseGone || neverFound) lose();

    if (now >= nextHrvS) {
        nextHrvS += hrvPeriodS;
        const HrvSummary::Figures figures = summary.figures();
        // Fewer than two intervals give no variability worth a line.
        if (figures.used >= 2) out.hrv(figures);
        summary.clear();
    }
}

void PulseMeter::lose() {
    if (state != State::lost) out.noFinger();
    state = State::lost;
    forgetRhythm();
    detector->expectInterval(0.0);
    detector->forgetAmplitude();
}

void PulseMeter::forgetRhythm() {
    tracker.reset();
    timing.reset();
    comparedBeats = 0;
    rhythmJitter = 0.0;
    timedJitter = 0.0;
}
