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
      upstrokeTemplate(sampleRate),
      waveTemplate(sampleRate, UpstrokeTemplate::Trace::light) {}

BeatDetector::Beat BeatDetector::add(double count, double timeS) {
    const double light = band.add(count);
    const uint64_t n = history.end();
    noise.add(count);
    history.add(light, count, timeS);
    period.add(light);
    upstrokeTemplate.add(history);
    waveTemplate.add(history);
    amplitude.tick(choice.silenceS(timeS), choice.expectedIntervalS());

    const double floor = floorRise();
    const double turn = beat_thresholds::turnFraction * std::max(amplitude.typicalRise(), floor);
    UpstrokeFinder::Upstroke upstroke;
    if (upstrokes.add(light, n, turn, upstroke)) {
        // An upstroke long after the last beat: the beat the rhythm expected between them may have
        // risen too little to be found; looked for before this one is weighed.
        if (choice.searchBackDue(timeS) && searchBack(floor, upstroke)) {
            const Beat beat = emit();
            consider(upstroke, floor);
            return beat;
        }
        consider(upstroke, floor);
    }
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
    // Timed, and sized, on the rise the rhythm expects where the upstroke rose twice.
    const double expected = choice.expectedIntervalS();
    const UpstrokeTiming::Times t = timing.of(history, upstroke,
                                              {expected > 0.0 ? choice.lastBeatS() + expected : 0.0,
                                               beat_thresholds::onTimeTolerance * expected, floor});
    // A weak beat (after a short filling, or an alternating pulse) is still a beat where the rhythm
    // expects one: its timing is the evidence its rise lacks.
    const double typical = amplitude.typicalRise();
    const double fraction =
        choice.onTime(t.crossingS) ? beat_thresholds::onTimeBeatFraction : beat_thresholds::beatFraction;
    if (t.rise < floor || (typical > 0.0 && t.rise < fraction * typical)) return;
    choice.offer({t.rise, t.crossingS, t.timeS, t.crossingIndex}, typical, period.periodS());
}

bool BeatDetector::searchBack(double floor, const UpstrokeFinder::Upstroke &next) {
    choice.searchedBack();
    const double typical = amplitude.typicalRise();
    if (next.rise() < beat_thresholds::onTimeBeatFraction * typical) return false;
    // The largest upstroke between the two, however small its turns, rising after the last beat's
    // dicrotic wave and peaking where a beat may come, before the next one's half-way crossing (a
    // weak upstroke that never turned back is part of the next one's).
    const double expected = choice.expectedIntervalS();
    const double lastS = choice.lastBeatS();
    const UpstrokeTiming::Times after = timing.of(history, next, {});
    const uint64_t end = history.end();
    const uint64_t oldest = end > PulseHistory::size ? end - PulseHistory::size + 4 : 4;
    uint64_t from = after.crossingIndex;
    while (from > oldest && history.timeS(from - 1) >= lastS + 0.5 * expected) --from;
    uint64_t peakFrom = from;
    while (peakFrom < after.crossingIndex &&
           history.timeS(peakFrom) < lastS + beat_thresholds::refractoryFraction * expected)
        ++peakFrom;
    UpstrokeFinder::Upstroke weak;
    if (!UpstrokeFinder::largestRise(history, from, peakFrom, after.crossingIndex, weak)) return false;
    if (weak.rise() < floor || weak.rise() < beat_thresholds::searchBackFraction * typical) return false;
    // A peak of its own, which the light leaves before the next upstroke: not a shoulder of it.
    double dip = weak.high;
    for (uint64_t i = weak.highIndex + 1; i < after.crossingIndex; ++i) dip = std::min(dip, history.band(i));
    if (weak.high - dip < floor) return false;
    const UpstrokeTiming::Times t = timing.of(history, weak, {});
    // The light's own upstroke leads the band-passed one: a steepest point after the half-way
    // crossing belongs to no clean upstroke, and would time the beat by chance.
    if (t.timeS > t.crossingS) return false;
    // Only the beat the rhythm expected: on time by its crossing and by its steepest point alike,
    // and leaving the next upstroke on time too (a dicrotic wave, where a slowing heart made the
    // expected interval short, leaves it early).
    const double late = t.timeS - choice.lastBeatTimeS() - expected;
    if (!choice.onTime(t.crossingS) || std::fabs(late) > beat_thresholds::onTimeTolerance * expected)
        return false;
    if (std::fabs(after.crossingS - t.crossingS - expected) > beat_thresholds::onTimeTolerance * expected)
        return false;
    // Its rise is small, so it must be shaped as a beat (drift and noise seldom are).
    if (shape.resemblance(history, t.crossingIndex) < beat_thresholds::shapeLearnLikeness) return false;
    choice.searchedBack({weak.rise(), t.crossingS, t.timeS, t.crossingIndex});
    return true;
}

BeatDetector::Beat BeatDetector::emit() {
    const RefractoryChoice::Candidate beat = choice.take();
    amplitude.learn(beat.rise, choice.expectedIntervalS() > 0.0);
    const double quality = shape.likeness(history, beat.index);
    // Two estimates of the same instant, with errors of different origins: the steepest point,
    // shaken by the count noise on three slopes, and the recent beats' upstroke matched to this
    // one, moved where the upstroke's shape changes. Their mean carries less of either; but a
    // steepest point more than a sample from the whole upstroke's time is the noise's, not the
    // shape's. The steepest point alone while the template is unlearnt, or for an upstroke unlike it.
    const double expected = choice.expectedIntervalS();
    const double matched = upstrokeTemplate.timeS(history, beat.timeS, expected);
    const bool steepestHolds = matched < 0.0 || std::fabs(matched - beat.timeS) <= 1.0 / rate;
    double usualS = beat.timeS;
    if (matched >= 0.0) usualS = steepestHolds ? 0.5 * (matched + beat.timeS) : matched;
    // The same instant weighed on the sharp rise, the whole rise and the whole wave (each way the
    // steepest point where it cannot time the beat): the usual time until one of them has shown
    // itself the steadiest on this finger. The sharp rise is looked for next to the steepest point,
    // so where that point is the noise's (an upstroke spread out, a ripple on its foot) so is the
    // sharp rise: the beat is timed the usual way there.
    const auto orSteepest = [&beat](double s) { return s >= 0.0 ? s : beat.timeS; };
    const double ways[TimingChoice::ways] = {
        steepestHolds ? orSteepest(UpstrokeTiming::sharpS(history, beat.timeS)) : usualS, orSteepest(matched),
        orSteepest(waveTemplate.timeS(history, beat.timeS, expected))};
    const double timeS = timingChoice.choose(ways, usualS);
    if (quality >= beat_thresholds::clearQuality) {
        upstrokeTemplate.learn(beat.timeS);
        waveTemplate.learn(beat.timeS);
    }
    return {true, timeS, quality, beat.crossingS};
}
