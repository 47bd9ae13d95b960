/*
 * Cuts a window of band-passed light around a crossing, brings it to zero mean and unit norm, and
 * takes its dot product with a template kept in the same form, so a beat's height and baseline do
 * not affect the result. One path then blends the window into the template or replaces it; the
 * const path only compares.
 */
#include "pulsemeter/BeatShape.h"

#include <algorithm>
#include <cmath>

#include "pulsemeter/BeatThresholds.h"

namespace {
constexpr double beforeS = 0.1;     // of the shape before the crossing
constexpr double afterS = 0.2;      // and after it
constexpr double shapeAlpha = 0.2;  // how fast the template follows the beats
constexpr unsigned relearnShapeAfter = 6;
constexpr unsigned learnShapeBeats = 4;
}  // namespace

// At 40 samples a second: 4 before the crossing, 12 in all. At high rates the cap shortens the
// part after the crossing.
BeatShape::BeatShape(double sampleRate)
    : before(static_cast<uint64_t>(std::lround(beforeS * sampleRate))),
      length(std::min<uint64_t>(templateSize,
                                before + static_cast<uint64_t>(std::lround(afterS * sampleRate)))) {}

bool BeatShape::held(const PulseHistory &history, uint64_t at) const {
    const uint64_t end = history.end();
    // The first test guards the unsigned subtraction, which would otherwise wrap.
    return at >= before && at - before + length <= end && end - (at - before) <= PulseHistory::size;
}

bool BeatShape::segmentAt(const PulseHistory &history, uint64_t at, double *segment) const {
    if (!held(history, at)) return false;
    double mean = 0.0;
    for (uint64_t i = 0; i < length; ++i) mean += segment[i] = history.band(at - before + i);
    mean /= static_cast<double>(length);
    double norm = 0.0;
    for (uint64_t i = 0; i < length; ++i) {
        segment[i] -= mean;
        norm += segment[i] * segment[i];
    }
    if (norm <= 0.0) return false;
    norm = std::sqrt(norm);
    for (uint64_t i = 0; i < length; ++i) segment[i] /= norm;
    return true;
}

double BeatShape::correlation(const double *segment) const {
    double r = 0.0;
    for (uint64_t i = 0; i < length; ++i) r += segment[i] * shape[i];
    return r;
}

double BeatShape::resemblance(const PulseHistory &history, uint64_t at) const {
    double segment[templateSize];
    if (templateBeats == 0 || !segmentAt(history, at, segment)) return -1.0;
    return std::max(0.0, correlation(segment));
}

double BeatShape::likeness(const PulseHistory &history, uint64_t at) {
    if (!held(history, at)) return lastLikeness;
    double segment[templateSize];
    if (!segmentAt(history, at, segment)) return lastLikeness = 0.0;
    const double r = templateBeats > 0 ? correlation(segment) : 1.0;
    // The first beats come while the filter settles: the template is the latest of them.
    const bool alike = r >= beat_thresholds::shapeLearnLikeness;
    const bool learning = templateBeats < learnShapeBeats;
    // The order of the tests matters: the run grows only on a beat past learning and not alike, so
    // five such beats leave the template alone and the sixth replaces it.
    if (learning || alike || ++unlikeInRow >= relearnShapeAfter) {
        const double a = learning || unlikeInRow >= relearnShapeAfter ? 1.0 : shapeAlpha;
        double n2 = 0.0;
        for (uint64_t i = 0; i < length; ++i) {
            shape[i] += a * (segment[i] - shape[i]);
            n2 += shape[i] * shape[i];
        }
        // A blend of two differing unit shapes has a norm below one; unscaled, later correlations
        // would read low.
        const double n = n2 > 0.0 ? std::sqrt(n2) : 1.0;
        for (uint64_t i = 0; i < length; ++i) shape[i] /= n;
        if (alike || unlikeInRow >= relearnShapeAfter) unlikeInRow = 0;
        ++templateBeats;
    }
    return lastLikeness = std::max(0.0, r);
}
