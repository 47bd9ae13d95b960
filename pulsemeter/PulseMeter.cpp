#include "PulseMeter.h"

#include <cmath>

PulseMeter::PulseMeter(double sampleRate, PulseListener &listener)
    : rate(sampleRate), out(listener), detector(sampleRate) {}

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
    addOne(count, timeS);
}

void PulseMeter::addOne(uint16_t count, double now) {
    const BeatDetector::Beat beat = detector.add(count, now);

    // The count itself, not the slower mean: a lifted finger is seen within a blink.
    const bool lightOk = count >= minLevel && count <= maxLevel;
    badLightSamples = lightOk ? 0 : badLightSamples + 1;

    if (beat.found && lightOk) {
        const IntervalTracker::Interval interval = tracker.beat(beat.timeS);
        if (interval.accepted) {
            state = State::present;
            lastAcceptedS = beat.timeS;
            BeatInfo info;
            info.timeS = beat.timeS;
            info.ibiMs = 1000.0 * interval.ibiS;
            info.bpm = interval.bpm;
            info.quality = beat.quality;
            info.normal = interval.normal;
            out.beat(info);
            summary.beat(beat.quality);
            if (interval.normal) summary.add(info.ibiMs, interval.followsAccepted);
        }
        detector.expectInterval(tracker.expectedIntervalS());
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
    tracker.reset();
    detector.expectInterval(0.0);
    detector.forgetAmplitude();
}
