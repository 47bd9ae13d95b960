#include "stress/RrArtefacts.h"

#include <algorithm>
#include <cmath>

namespace {

// The values within Span/2 of i (clipped to the series), sorted; how many.
template <std::size_t Span>
std::size_t sortedAround(const double *values, std::size_t n, std::size_t i, double (&around)[Span]) {
    const std::size_t half = Span / 2;
    const std::size_t from = i >= half ? i - half : 0;
    const std::size_t to = std::min(n, i + half + 1);
    std::size_t m = 0;
    for (std::size_t k = from; k < to && m < Span; ++k) around[m++] = values[k];
    std::sort(around, around + m);
    return m;
}

// Half the interquartile range of the values around i: a spread that a few artefacts do not
// widen, 0.674 sigma for a normal spread.
double quartileDeviation(const double *values, std::size_t n, std::size_t i) {
    double around[RrArtefacts::thresholdSpan] = {};
    const std::size_t m = sortedAround(values, n, i, around);
    const auto at = [&](double q) {
        // Linear between order statistics.
        const double pos = q * static_cast<double>(m - 1);
        const auto lo = static_cast<std::size_t>(pos);
        const std::size_t hi = std::min(lo + 1, m - 1);
        return around[lo] + (pos - static_cast<double>(lo)) * (around[hi] - around[lo]);
    };
    return m == 0 ? 0.0 : 0.5 * (at(0.75) - at(0.25));
}

double medianAround(const double *values, std::size_t n, std::size_t i) {
    double around[RrArtefacts::medianSpan] = {};
    const std::size_t m = sortedAround(values, n, i, around);
    return m % 2 == 1 ? around[m / 2] : 0.5 * (around[m / 2 - 1] + around[m / 2]);
}

}  // namespace

void RrArtefacts::mark(const double *rrMs, std::size_t n, bool *artefact) {
    n = std::min(n, capacity);
    std::fill(artefact, artefact + n, false);
    if (n < 3) return;
    // dRR(0) has no interval before it: taken as no jump.
    double drr[capacity] = {};
    double mrr[capacity] = {};
    for (std::size_t i = 1; i < n; ++i) drr[i] = rrMs[i] - rrMs[i - 1];
    for (std::size_t i = 0; i < n; ++i) {
        const double d = rrMs[i] - medianAround(rrMs, n, i);
        mrr[i] = d < 0.0 ? 2.0 * d : d;
    }
    double th1[capacity] = {};
    double th2[capacity] = {};
    for (std::size_t i = 0; i < n; ++i) {
        th1[i] = thresholdScale * quartileDeviation(drr, n, i);
        th2[i] = thresholdScale * quartileDeviation(mrr, n, i);
    }
    const auto scaled = [&](const double *v, const double *th, std::size_t i) {
        if (i >= n) return 0.0;
        return th[i] > 0.0 ? v[i] / th[i] : 0.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double s11 = scaled(drr, th1, i);
        const double before = i > 0 ? scaled(drr, th1, i - 1) : 0.0;
        const double after = scaled(drr, th1, i + 1);
        const double next2 = scaled(drr, th1, i + 2);
        bool bad = false;
        if (std::fabs(s11) > 1.0) {
            // The opposite jump beside it: an ectopic beat (or one mistimed) moves time from one
            // interval to the next.
            const double s12 = s11 > 0.0 ? std::min(before, after) : std::max(before, after);
            const bool ectopic = (s11 > 0.0 && s12 < -c1 * s11 - c2) || (s11 < 0.0 && s12 > -c1 * s11 + c2);
            // A jump undone within the next two: a long or short interval (a beat missed or extra).
            const double s22 = s11 >= 0.0 ? std::min(after, next2) : std::max(after, next2);
            const bool longShort = (s11 > 1.0 && s22 < -1.0) || (s11 < -1.0 && s22 > 1.0);
            bad = ectopic || longShort;
        }
        if (std::fabs(scaled(mrr, th2, i)) > medianScale) bad = true;
        artefact[i] = bad;
    }
}
