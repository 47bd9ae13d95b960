/*
 * Times a beat by sliding a learnt mean upstroke along the history and taking the place where it
 * correlates best. learn() only notes a beat's time; add(), run after each sample, waits until the
 * whole beat is held and then has takeIn resample it, normalise it and renew the mean. timeS()
 * changes nothing and gives -1 until enough beats are learnt. Positions are sample indices,
 * fractional between samples, which indexOf and timeAt convert from and to seconds.
 */
#include "pulsemeter/UpstrokeTemplate.h"

#include <algorithm>
#include <cmath>

#include "pulsemeter/BeatThresholds.h"
#include "pulsemeter/UpstrokeTiming.h"

namespace {
constexpr double beforeS = 0.25;   // of the slope before the steepest point: the foot and the rise
constexpr double afterS = 0.3;     // and after it: the rest of the rise, the top and the turn down
constexpr double searchS = 0.075;  // the template is looked for this far either way
constexpr uint64_t slopeReach = UpstrokeTiming::slopeReach;  // counts a slope reaches either side

uint64_t samples(double seconds, double rate, uint64_t most) {
    return std::min<uint64_t>(most, static_cast<uint64_t>(std::lround(seconds * rate)));
}
}  // namespace

// At 40 samples a second before is 10, length 10 + 1 + 12 = 23 and search 3. Each side is capped
// at 16, so that length never passes maxLength. length is computed from before, which must
// therefore stay declared ahead of it.
UpstrokeTemplate::UpstrokeTemplate(double sampleRate, Trace traceMatched)
    : before(samples(beforeS, sampleRate, (maxLength - 1) / 2)),
      length(before + 1 + samples(afterS, sampleRate, (maxLength - 1) / 2)),
      search(std::max<uint64_t>(1, samples(searchS, sampleRate, maxLength))),
      rate(sampleRate),
      trace(traceMatched) {}

double UpstrokeTemplate::indexOf(const PulseHistory &history, double timeS) {
    const uint64_t end = history.end();
    const uint64_t oldest = end > PulseHistory::size ? end - PulseHistory::size : 0;
    // Newest first, as the beats asked for are recent. Between samples 400 at 1.000 s and 401 at
    // 1.025 s, a time of 1.010 s gives 400.4; two samples with equal times give the earlier index
    // instead of a division by zero.
    for (uint64_t i = end - 1; i > oldest; --i) {
        const double a = history.timeS(i - 1);
        const double b = history.timeS(i);
        if (a <= timeS && timeS <= b)
            return static_cast<double>(i - 1) + (b > a ? (timeS - a) / (b - a) : 0.0);
    }
    return -1.0;
}

double UpstrokeTemplate::timeAt(const PulseHistory &history, double index) {
    const auto i = static_cast<uint64_t>(std::floor(index));
    const double frac = index - static_cast<double>(i);
    // A whole index does not read the next sample, which may not have come yet.
    return frac > 0.0 ? history.timeS(i) + frac * (history.timeS(i + 1) - history.timeS(i))
                      : history.timeS(i);
}

double UpstrokeTemplate::valueAt(const PulseHistory &history, uint64_t i) const {
    // The counts are negated so that falling light rises in both traces.
    return trace == Trace::light ? -history.count(i) : UpstrokeTiming::slopeAt(history, i, slopeReach);
}

double UpstrokeTemplate::valueBetween(const PulseHistory &history, double index) const {
    // A cubic (Catmull-Rom) through the four values around: both are smooth at the pulse's rates.
    const auto i = static_cast<uint64_t>(std::floor(index));
    // The curve passes through p1 at t = 0 and nears p2 as t nears 1. It reads from i - 1 to i +
    // 2, which is why add() asks for a sample more at either end.
    const double t = index - static_cast<double>(i);
    const double p0 = valueAt(history, i - 1);
    const double p1 = valueAt(history, i);
    const double p2 = valueAt(history, i + 1);
    const double p3 = valueAt(history, i + 2);
    return p1 +
           0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
}

bool UpstrokeTemplate::holds(const PulseHistory &history, double first, double last) {
    const double end = static_cast<double>(history.end());
    const double oldest = std::max(0.0, end - static_cast<double>(PulseHistory::size));
    const auto reach = static_cast<double>(slopeReach + 1);
    return first - reach >= oldest && last + reach + 1.0 < end;
}

double UpstrokeTemplate::correlation(const PulseHistory &history, uint64_t n, uint64_t from,
                                     uint64_t to) const {
    double segment[maxLength];
    double sum = 0.0;
    double templateSum = 0.0;
    for (uint64_t k = from; k <= to; ++k) {
        sum += segment[k] = valueAt(history, n - before + k);
        templateSum += mean[k];
    }
    // Both means and norms are taken afresh over from..to: the template has zero mean and unit
    // norm only over its full length, and timeS may use just a part. A flat stretch gives 0, not a
    // division by zero.
    const auto count = static_cast<double>(to - from + 1);
    const double m = sum / count;
    const double tm = templateSum / count;
    double norm = 0.0;
    double templateNorm = 0.0;
    double r = 0.0;
    for (uint64_t k = from; k <= to; ++k) {
        const double v = segment[k] - m;
        const double w = mean[k] - tm;
        norm += v * v;
        templateNorm += w * w;
        r += v * w;
    }
    return norm > 0.0 && templateNorm > 0.0 ? r / std::sqrt(norm * templateNorm) : 0.0;
}

double UpstrokeTemplate::timeS(const PulseHistory &history, double steepestS, double intervalS) const {
    if (learnt < readyBeats) return -1.0;
    const double index = indexOf(history, steepestS);
    if (index < 0.0) return -1.0;
    const auto at = static_cast<uint64_t>(std::lround(index));
    // Of the beat's interval, the template spans at most this much before and after its time.
    constexpr double ownBefore = 0.5;
    constexpr double ownAfter = 0.4;
    uint64_t b = before;
    uint64_t a = length - 1 - before;
    if (intervalS > 0.0) {
        // For an interval of 0.4 s at 40 samples a second, at most 8 samples before and 6 after
        // take part, in place of 10 and 12.
        b = std::min(b, samples(ownBefore * intervalS, rate, b));
        a = std::min(a, samples(ownAfter * intervalS, rate, a));
    }
    // Only the samples come so far; the slopes reach a few beyond.
    const uint64_t newest = history.end() - 1;
    const uint64_t reach = search + slopeReach;
    // The test comes before the subtraction below, which is unsigned and would wrap. The template
    // must fit even when moved search samples late, slopes included: with search and slopeReach
    // both 3, at 490 and newest 500, a is at most 4.
    if (at + reach + 2 > newest) return -1.0;
    a = std::min(a, newest - at - reach);
    if (a < 2 || !holds(history, static_cast<double>(at - search - b), static_cast<double>(at))) return -1.0;
    const uint64_t first = at - search;
    const uint64_t lags = 2 * search + 1;
    // Room for every lag, since search is at most maxLength.
    double c[2 * maxLength + 1];
    uint64_t best = 0;
    for (uint64_t m = 0; m < lags; ++m) {
        c[m] = correlation(history, first + m, before - b, before + a);
        if (c[m] > c[best]) best = m;
    }
    // The best fit at the edge of the search, or a poor one: this upstroke is not the template's.
    if (best == 0 || best + 1 == lags || c[best] < beat_thresholds::templateLikeness) return -1.0;
    // Neither edge can be the best here, so both neighbours exist. Correlations 0.90, 0.98, 0.94
    // give a bend of -0.12 and an offset of about 0.17 of a sample, towards the higher neighbour.
    const double bend = c[best - 1] - 2.0 * c[best] + c[best + 1];
    const double offset = bend < 0.0 ? std::clamp(0.5 * (c[best - 1] - c[best + 1]) / bend, -0.5, 0.5) : 0.0;
    return timeAt(history, static_cast<double>(first + best) + offset);
}

void UpstrokeTemplate::add(const PulseHistory &history) {
    // One beat waits at a time: a call of learn() before it is taken in replaces it.
    if (pendingS < 0.0) return;
    const double at = indexOf(history, pendingS);
    if (at < 0.0) {
        pendingS = -1.0;  // gone from the history before it all came
        return;
    }
    // Reckoned in doubles, so that a beat close to the first sample gives a negative start, which
    // holds refuses, and not a wrapped index.
    const double first = std::floor(at) - static_cast<double>(before) - 1.0;
    const double last = std::floor(at) + static_cast<double>(length - before) + 1.0;
    if (!holds(history, first, first)) {
        pendingS = -1.0;
        return;
    }
    // The end of the beat has not come yet: it stays pending and is tried again after the next
    // sample.
    if (!holds(history, first, last)) return;
    pendingS = -1.0;
    takeIn(history, at);
}

void UpstrokeTemplate::takeIn(const PulseHistory &history, double at) {
    // The slots are used in turn, so from the ninth beat on the oldest is overwritten. Reading at
    // fractional places puts every beat's steepest point at k = before, so that the beats line up
    // when averaged.
    double *segment = segments[learnt % beats];
    double sum = 0.0;
    for (uint64_t k = 0; k < length; ++k)
        sum += segment[k] = valueBetween(history, at - static_cast<double>(before) + static_cast<double>(k));
    const double m = sum / static_cast<double>(length);
    double norm = 0.0;
    for (uint64_t k = 0; k < length; ++k) {
        segment[k] -= m;
        norm += segment[k] * segment[k];
    }
    // A flat segment has no shape to learn. learnt does not move on, so the next beat reuses this
    // slot, and the mean stays as it was.
    if (norm <= 0.0) return;
    norm = std::sqrt(norm);
    // With unit norm a strong beat weighs no more in the mean than a weak one.
    for (uint64_t k = 0; k < length; ++k) segment[k] /= norm;
    ++learnt;
    const std::size_t n = std::min(learnt, beats);
    double n2 = 0.0;
    for (uint64_t k = 0; k < length; ++k) {
        double v = 0.0;
        for (std::size_t b = 0; b < n; ++b) v += segments[b][k];
        mean[k] = v / static_cast<double>(n);
        n2 += mean[k] * mean[k];
    }
    // The mean of unit segments that differ has a norm below 1, so it is scaled back to 1.
    const double scale = n2 > 0.0 ? 1.0 / std::sqrt(n2) : 1.0;
    for (uint64_t k = 0; k < length; ++k) mean[k] *= scale;
}
