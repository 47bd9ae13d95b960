#include "BeatDetector.h"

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
constexpr unsigned distrustFor = 8;  // beats
}  // namespace

BeatDetector::BeatDetector(double sampleRate)
    : rate(sampleRate),
      meanAlpha(1.0 - std::exp(-1.0 / (meanTimeS * sampleRate))),
      riseDecay(std::exp(-1.0 / (riseFadeS * sampleRate))) {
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
    history[n % historySize] = y;
    times[n % historySize] = timeS;

    const double now = timeS;
    const double silence = haveBeat ? now - lastBeatS : now;
    if (typicalRise > 0.0 && silence > std::max(patienceS, 2.0 * expectedS)) typicalRise *= riseDecay;

    const double floorRise = std::max(minRelativeRise, minCountRise / scale);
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
            pendingIndex = at;
            pendingRise = rise;
        }
        return;
    }
    pending = true;
    firstCandidateS = t;
    pendingS = t;
    pendingIndex = at;
    pendingRise = rise;
}

double BeatDetector::refractoryS() const {
    return expectedS > 0.0 && distrustBeats == 0
               ? std::max(defaultRefractoryS, refractoryFraction * expectedS)
               : defaultRefractoryS;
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
    return {true, pendingS, likeness(pendingIndex)};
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
