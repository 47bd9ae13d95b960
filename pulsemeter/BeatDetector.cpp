#include "pulsemeter/BeatDetector.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double meanTimeS = 0.5;       // of the light level
constexpr double riseFadeS = 1.0;       // time constant of the amplitude memory fading in a silence
constexpr double patienceS = 2.0;       // of silence (at least; twice the expected interval) before it fades
constexpr double riseUp = 0.5;          // how fast the amplitude memory follows larger beats
constexpr double riseDown = 0.25;       // and smaller ones
constexpr double riseClamp = 3.0;       // an artefact counts at most this many typical beats
constexpr double strongFraction = 0.8;  // of the typical rise: as large as a beat
constexpr unsigned blockedIntervals = 3;
constexpr unsigned distrustFor = 8;       // beats
constexpr double periodSearchS = 8.0;     // of light searched for its period
constexpr double shortestPeriodS = 0.27;  // 220 bpm
constexpr double longestPeriodS = 2.0;    // 30 bpm
constexpr double clearRepeat = 0.5;       // correlation of the light with itself a period later
constexpr double firstPeakShare = 0.8;    // of the best: an earlier peak as high is the period
constexpr double periodRefractory = 0.6;  // of the light's period, looser than the rhythm's
constexpr double firstSearchS = 3.0;      // of light before its period is first looked for
constexpr double settleS = 0.75;          // of the band-pass settling from the first count
constexpr double noiseTimeS = 4.0;        // of the count noise estimate
constexpr double noiseClamp = 16.0;       // the most one sample weighs in it, against the estimate
constexpr double timingLagS = 0.1;  // the band-pass's upstroke comes this much after the light's, at most

// How much of white noise's standard deviation the band-pass lets through: the root of its
// impulse response's energy.
double whiteNoiseGain(double rate, double centre, double width) {
    BeatDetector::PulseBand probe;
    probe.setup(rate, centre, width);
    probe.reset();
    double energy = 0.0;
    const auto samples = static_cast<long>(30.0 * rate);
    for (long i = 0; i < samples; ++i) {
        const double y = probe.filter(i == 0 ? 1.0 : 0.0);
        energy += y * y;
    }
    return std::sqrt(energy);
}
}  // namespace

BeatDetector::BeatDetector(double sampleRate)
    : rate(sampleRate),
      meanAlpha(1.0 - std::exp(-1.0 / (meanTimeS * sampleRate))),
      riseDecay(std::exp(-1.0 / (riseFadeS * sampleRate))),
      noiseAlpha(1.0 - std::exp(-1.0 / (noiseTimeS * sampleRate))),
      bandNoiseGain(whiteNoiseGain(sampleRate, 0.5 * (lowHz + highHz), highHz - lowHz)),
      periodSamples(std::min(periodWindow, static_cast<std::size_t>(periodSearchS * sampleRate))) {
    bandPass.setup(rate, 0.5 * (lowHz + highHz), highHz - lowHz);
    bandPass.reset();
}

BeatDetector::Beat BeatDetector::add(double count, double timeS) {
    if (index == 0) {
        // The filter starts from rest: feeding it the change from the first count
        // spares the long ring of a step from zero to the light level.
        firstCount = count;
        meanCount = count;
    } else {
        meanCount += meanAlpha * (count - meanCount);
    }
    const double scale = std::max(meanCount, 1.0);
    const double y = -bandPass.filter(count - firstCount) / scale;
    const uint64_t n = index++;
    trackNoise(count, n);
    history[n % historySize] = y;
    counts[n % historySize] = count;
    times[n % historySize] = timeS;
    recent[n % periodWindow] = y;
    if (n > 0 && n % static_cast<uint64_t>(std::max(1.0, rate)) == 0) findPeriod();

    const double now = timeS;
    const double silence = haveBeat ? now - lastBeatS : now;
    if (typicalRise > 0.0 && silence > std::max(patienceS, 2.0 * expectedS)) typicalRise *= riseDecay;

    const double floorRise =
        std::max(minRelativeRise, std::max(minCountRise, noiseRise * bandNoise()) / scale);
    const double turn = turnFraction * std::max(typicalRise, floorRise);

    if (rising) {
        if (y >= extreme) {
            extreme = y;
            extremeIndex = n;
        } else if (y < extreme - turn) {
            if (haveTrough) upstroke(trough, troughIndex, extreme, extremeIndex, floorRise);
            rising = false;
            extreme = y;
            extremeIndex = n;
        }
    } else {
        if (y <= extreme || n == 0) {
            extreme = y;
            extremeIndex = n;
        } else if (y > extreme + turn) {
            haveTrough = true;
            trough = extreme;
            troughIndex = extremeIndex;
            rising = true;
            extreme = y;
            extremeIndex = n;
        }
    }
    if (pending && now - firstCandidateS >= refractoryS()) return emitPending();
    return {};
}

void BeatDetector::upstroke(double low, uint64_t lowIndex, double high, uint64_t highIndex,
                            double floorRise) {
    const double rise = high - low;
    if (rise < floorRise) return;
    // The band-pass's own swing as it settles after the first count is no pulse.
    if (static_cast<double>(lowIndex) < settleS * rate) return;
    if (typicalRise > 0.0 && rise < beatFraction * typicalRise) return;
    if (index - lowIndex > historySize) return;  // too slow to be a pulse; its samples are gone

    uint64_t at = highIndex;
    const double t = crossingTime(0.5 * (low + high), lowIndex, highIndex, at);
    if (haveBeat && t - lastBeatS < refractoryS()) {
        // A full-sized beat inside the refractory time hints that the expected
        // interval is a multiple of the true one.
        if (t - lastBeatS >= defaultRefractoryS && rise >= strongFraction * typicalRise) strongBlocked = true;
        return;
    }
    // Within the refractory time of the first candidate the largest upstroke wins:
    // noise and the dicrotic wave rise less than the systolic wave.
    if (pending) {
        if (rise > pendingRise) {
            pendingS = t;
            pendingTimeS = beatTime(t, at, highIndex);
            pendingIndex = at;
            pendingRise = rise;
        }
        return;
    }
    pending = true;
    firstCandidateS = t;
    pendingS = t;
    pendingTimeS = beatTime(t, at, highIndex);
    pendingIndex = at;
    pendingRise = rise;
}

void BeatDetector::trackNoise(double count, uint64_t n) {
    // The second difference of the counts: the slow light and the pulse all but vanish from it,
    // the count noise (and the counts' steps) stays, with six times its variance.
    if (n >= 2) {
        const double d = count - 2.0 * lastCount + countBefore;
        const double a = std::max(noiseAlpha, 1.0 / static_cast<double>(n - 1));
        // A step of the light (a finger put down) is no noise: one sample moves the estimate
        // by a few times at most.
        const double square = curvatureSquare > 0.0 ? std::min(d * d, noiseClamp * curvatureSquare) : d * d;
        curvatureSquare += a * (square - curvatureSquare);
    }
    countBefore = lastCount;
    lastCount = count;
}

double BeatDetector::bandNoise() const {
    return std::sqrt(curvatureSquare / 6.0) * bandNoiseGain;
}

double BeatDetector::refractoryS() const {
    if (distrustBeats > 0) return defaultRefractoryS;
    if (expectedS > 0.0) return std::max(defaultRefractoryS, refractoryFraction * expectedS);
    return std::max(defaultRefractoryS, periodRefractory * periodS);
}

void BeatDetector::findPeriod() {
    // Once a second, over the last seconds: the normalised autocorrelation of the band-passed
    // light at every lag from 220 to 30 bpm. The period is the first peak nearly as high as the
    // best (a rhythm repeats at two and three periods too), when it is high enough to be clear.
    periodS = 0.0;
    // From the first seconds on, each lag over at least twice its length.
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(index, periodSamples));
    if (static_cast<double>(n) < firstSearchS * rate) return;
    const auto shortest = static_cast<std::size_t>(shortestPeriodS * rate);
    const auto longest = std::min(n / 2, static_cast<std::size_t>(longestPeriodS * rate) + 1);
    if (shortest < 2 || longest <= shortest + 2) return;
    const uint64_t start = index - n;
    auto at = [&](std::size_t i) { return recent[(start + i) % periodWindow]; };
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += at(i);
    mean /= static_cast<double>(n);
    auto correlation = [&](std::size_t lag) {
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        for (std::size_t i = 0; i + lag < n; ++i) {
            const double x = at(i) - mean;
            const double y = at(i + lag) - mean;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt(sxx * syy) : 0.0;
    };
    double r[periodWindow / 2 + 2];
    double best = 0.0;
    for (std::size_t lag = shortest - 1; lag <= longest; ++lag) {
        r[lag] = correlation(lag);
        if (lag >= shortest && lag < longest) best = std::max(best, r[lag]);
    }
    if (best < clearRepeat) return;
    for (std::size_t lag = shortest; lag < longest; ++lag) {
        if (r[lag] < firstPeakShare * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
        const double bend = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
        const double offset = bend < 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / bend : 0.0;
        periodS = (static_cast<double>(lag) + offset) / rate;
        return;
    }
}

BeatDetector::Beat BeatDetector::emitPending() {
    pending = false;
    if (typicalRise == 0.0) {
        typicalRise = pendingRise;
    } else {
        const double r = std::min(pendingRise, riseClamp * typicalRise);
        typicalRise += (r > typicalRise ? riseUp : riseDown) * (r - typicalRise);
    }
    haveBeat = true;
    lastBeatS = pendingS;

    // Beats blocked in several intervals in a row: the rhythm was learnt at a
    // fraction of the true rate. Fall back to the shortest refractory time for a
    // while, long enough for the intervals to be learnt again.
    if (distrustBeats > 0) --distrustBeats;
    blockedInRow = strongBlocked ? blockedInRow + 1 : 0;
    strongBlocked = false;
    if (blockedInRow >= blockedIntervals) {
        blockedInRow = 0;
        distrustBeats = distrustFor;
    }
    return {true, pendingTimeS, likeness(pendingIndex), pendingS};
}

double BeatDetector::crossingTime(double level, uint64_t from, uint64_t to, uint64_t &at) const {
    for (uint64_t i = from + 1; i <= to; ++i) {
        const double a = value(i - 1);
        const double b = value(i);
        if (b >= level) {
            at = i;
            const double frac = b > a ? (level - a) / (b - a) : 1.0;
            return timeOf(i - 1) + frac * (timeOf(i) - timeOf(i - 1));
        }
    }
    return timeOf(to);
}

double BeatDetector::beatTime(double crossingS, uint64_t crossingIndex, uint64_t highIndex) const {
    // The light's own upstroke leads the band-passed one by the filter's delay: the steepest
    // point is looked for from that much before the half-way crossing, and no further, so a
    // ripple before the beat is not taken for it.
    const auto lag = static_cast<uint64_t>(std::lround(timingLagS * rate));
    const double steepest = steepestTime(crossingIndex > lag ? crossingIndex - lag : 0, highIndex);
    return steepest >= 0.0 ? steepest : crossingS;
}

double BeatDetector::slopeAt(uint64_t i) const {
    // A seven-point least-squares slope of the falling light: smooth, and of fixed, even delay.
    double s = 0.0;
    for (uint64_t j = 0; j < 7; ++j) s -= (static_cast<double>(j) - 3.0) * counts[(i - 3 + j) % historySize];
    return s;
}

double BeatDetector::steepestTime(uint64_t from, uint64_t to) const {
    const uint64_t newest = index - 1;
    if (from < 4) from = 4;
    if (to + 4 > newest) to = newest - 4;
    if (to <= from + 1 || index - from > historySize - 4) return -1.0;
    uint64_t best = from;
    double bestSlope = slopeAt(from);
    for (uint64_t i = from + 1; i <= to; ++i) {
        const double s = slopeAt(i);
        if (s > bestSlope) {
            bestSlope = s;
            best = i;
        }
    }
    if (best == from || best == to) return -1.0;
    const double a = slopeAt(best - 1);
    const double c = slopeAt(best + 1);
    const double bend = a - 2.0 * bestSlope + c;
    const double offset = bend < 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    const uint64_t other = offset >= 0.0 ? best + 1 : best - 1;
    return timeOf(best) + std::fabs(offset) * (timeOf(other) - timeOf(best));
}

double BeatDetector::likeness(uint64_t at) {
    // The beat's shape around its upstroke, against the recent beats' template: their correlation.
    const auto before = static_cast<uint64_t>(std::lround(templateBeforeS * rate));
    const auto length =
        std::min<uint64_t>(templateSize, before + static_cast<uint64_t>(std::lround(templateAfterS * rate)));
    if (at < before || at - before + length > index || index - (at - before) > historySize)
        return lastLikeness;
    double segment[templateSize];
    double mean = 0.0;
    for (uint64_t i = 0; i < length; ++i) mean += segment[i] = value(at - before + i);
    mean /= static_cast<double>(length);
    double norm = 0.0;
    for (uint64_t i = 0; i < length; ++i) {
        segment[i] -= mean;
        norm += segment[i] * segment[i];
    }
    if (norm <= 0.0) return lastLikeness = 0.0;
    norm = std::sqrt(norm);
    for (uint64_t i = 0; i < length; ++i) segment[i] /= norm;

    double r = 1.0;
    if (templateBeats > 0) {
        r = 0.0;
        for (uint64_t i = 0; i < length; ++i) r += segment[i] * shape[i];
    }
    // The template learns from beats that look like beats; after several in a row that do not,
    // the pulse's shape itself has changed and it starts again from this one.
    // The first beats come while the filter settles: the template is the latest of them.
    const bool learning = templateBeats < learnShapeBeats;
    if (learning || r >= 0.5 || ++unlikeInRow >= relearnShapeAfter) {
        const double a = learning || unlikeInRow >= relearnShapeAfter ? 1.0 : shapeAlpha;
        double n2 = 0.0;
        for (uint64_t i = 0; i < length; ++i) {
            shape[i] += a * (segment[i] - shape[i]);
            n2 += shape[i] * shape[i];
        }
        const double n = n2 > 0.0 ? std::sqrt(n2) : 1.0;
        for (uint64_t i = 0; i < length; ++i) shape[i] /= n;
        if (r >= 0.5) unlikeInRow = 0;
        if (unlikeInRow >= relearnShapeAfter) unlikeInRow = 0;
        ++templateBeats;
    }
    return lastLikeness = std::max(0.0, r);
}
