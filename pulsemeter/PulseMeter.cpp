#include "PulseMeter.h"

PulseMeter::PulseMeter(double sampleRate, PulseListener &listener)
    : rate(sampleRate), out(listener), detector(sampleRate) {}

void PulseMeter::add(uint16_t count) {
    const BeatDetector::Beat beat = detector.add(count);
    const double now = static_cast<double>(samples) / rate;
    ++samples;

    // The count itself, not the slower mean: a lifted finger is seen within a blink.
    const bool lightOk = count >= minLevel && count <= maxLevel;
    badLightSamples = lightOk ? 0 : badLightSamples + 1;

    if (beat.found && lightOk) {
        const IntervalTracker::Interval interval = tracker.beat(beat.timeS);
        if (interval.accepted) {
            state = State::present;
            lastAcceptedS = beat.timeS;
            out.beat(beat.timeS, 1000.0 * interval.ibiS, interval.bpm);
            summary.add(1000.0 * interval.ibiS, interval.followsAccepted);
        }
        detector.expectInterval(tracker.expectedIntervalS());
    }

    const bool lightGone = static_cast<double>(badLightSamples) >= badLightS * rate;
    const bool pulseGone = state == State::present && now - lastAcceptedS > noPulseS;
    const bool neverFound = state == State::starting && now > startGraceS;
    if (lightGone || pulseGone || neverFound) lose();

    if (now >= nextHrvS) {
        nextHrvS += hrvPeriodS;
        const HrvSummary::Figures figures = summary.figures();
        // Fewer than two intervals give no variability worth a line.
        if (figures.beats >= 2) out.hrv(figures);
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
