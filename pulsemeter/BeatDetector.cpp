#include "pulsemeter/BeatDetector.h"

#include <algorithm>
#include <cmath>

#include "pulsemeter/BeatThresholds.h"

namespace {
constexpr double settleS = 0.75;  // of the band-pass settling from the first count
}  // namespace

BeatDetector::BeatDetector(double sampleRate)
    : rate(sampleRate),
      band(sampleRate),
      noise(sampleRate),
      period(sampleRate),
      amplitude(sampleRate),
      timing(sampleRate),
      shape(sampleRate),
      upstrokeTemplate(sampleRate) {}

BeatDetector::Beat BeatDetector::add(double count, double timeS) {
    const double light = band.add(count);
    const uint64_t n = history.end();
    noise.add(count);
    history.add(light, count, timeS);
    period.add(light);
    upstrokeTemplate.add(history);
    amplitude.tick(choice.silenceS(timeS), choice.expectedIntervalS());

    const double floor = floorRise();
    const double turn = beat_thresholds::turnFraction * std::max(amplitude.typicalRise(), floor);
    UpstrokeFinder::Upstroke upstroke;
    if (upstrokes.add(light, n, turn, upstroke)) consider(upstroke, floor);
    if (choice.due(timeS, period.periodS())) return emit();
    return {};
}

double BeatDetector::floorRise() const {
    return std::max(beat_thresholds::minRelativeRise,
                    std::max(beat_thresholds::minCountRise, beat_thresholds::noiseRise * noise.inBand()) /
                        band.meanLight());
}

void BeatDetector::consider(const UpstrokeFinder::Upstroke &upstroke, double floor) {
    const double rise = upstroke.rise();
    if (rise < floor) return;
    // The band-pass's own swing as it settles after the first count is no pulse.
    if (static_cast<double>(upstroke.lowIndex) < settleS * rate) return;
    if (!history.holds(upstroke.lowIndex)) return;  // too slow to be a pulse; its samples are gone
    const UpstrokeTiming::Times t = timing.of(history, upstroke);
    // A weak beat (after a short filling, or an alternating pulse) is still a beat where the rhythm
    // expects one: its timing is the evidence its rise lacks.
    const double typical = amplitude.typicalRise();
    const double fraction =
        choice.onTime(t.crossingS) ? beat_thresholds::onTimeBeatFraction : beat_thresholds::beatFraction;
    if (typical > 0.0 && rise < fraction * typical) return;
    choice.offer({rise, t.crossingS, t.timeS, t.crossingIndex}, typical, period.periodS());
}

BeatDetector::Beat BeatDetector::emit() {
    const RefractoryChoice::Candidate beat = choice.take();
    amplitude.learn(beat.rise);
    const double quality = shape.likeness(history, beat.index);
    // Two estimates of the same instant, with errors of different origins: the steepest point,
    // shaken by the count noise on three slopes, and the recent beats' upstroke matched to this
    // one, moved where the upstroke's shape changes. Their mean carries less of either; but a
    // steepest point more than a sample from the whole upstroke's time is the noise's, not the
    // shape's. The steepest point alone while the template is unlearnt, or for an upstroke unlike it.
    const double matched = upstrokeTemplate.timeS(history, beat.timeS, choice.expectedIntervalS());
    double timeS = beat.timeS;
    if (matched >= 0.0)
        timeS = std::fabs(matched - beat.timeS) <= 1.0 / rate ? 0.5 * (matched + beat.timeS) : matched;
    if (quality >= beat_thresholds::clearQuality) upstrokeTemplate.learn(beat.timeS);
    return {true, timeS, quality, beat.crossingS};
}
