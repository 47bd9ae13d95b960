#include "stress/RrArtefacts.h"

#include <algorithm>
#include <cmath>

namespace {

// The values of a span sliding along the series, kept in order: as the span moves one interval
// on, one value goes out and one comes in, each by a binary search and a shift, rather than a
// sort of the whole span for every interval.
template <std::size_t Span>
class SortedSpan {
public:
    void add(double x) {
        double *at = std::upper_bound(v, v + m, x);
        std::copy_backward(at, v + m, v + m + 1);
        *at = x;
        ++m;
    }
    void remove(double x) {
        double *at = std::lower_bound(v, v + m, x);
        std::copy(at + 1, v + m, at);
        --m;
    }
    // Linear between order statistics.
    double quantile(double q) const {
        const double pos = q * static_cast<double>(m - 1);
        const auto lo = static_cast<std::size_t>(pos);
        const std::size_t hi = std::min(lo + 1, m - 1);
        return v[lo] + (pos - static_cast<double>(lo)) * (v[hi] - v[lo]);
    }
    double median() const { return m % 2 == 1 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]); }
    // Half the interquartile range: a spread that a few artefacts do not widen, 0.674 sigma for
    // a normal spread.
    double quartileDeviation() const { return 0.5 * (quantile(0.75) - quantile(0.25)); }

private:
    double v[Span] = {};
    std::size_t m = 0;
};

// of(span) for the values within Span/2 of each interval i (clipped to the series), into out[i].
template <std::size_t Span, class Of>
void overSpans(const double *values, std::size_t n, double *out, Of of) {
    SortedSpan<Span> span;
    const std::size_t half = Span / 2;
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > half) span.remove(values[i - half - 1]);
        for (; next < n && next <= i + half; ++next) span.add(values[next]);
        out[i] = of(span);
    }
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
    overSpans<medianSpan>(rrMs, n, mrr, [](const auto &span) { return span.median(); });
    for (std::size_t i = 0; i < n; ++i) {
        const double d = rrMs[i] - mrr[i];
        mrr[i] = d < 0.0 ? 2.0 * d : d;
    }
    double th1[capacity] = {};
    double th2[capacity] = {};
    const auto threshold = [](const auto &span) { return thresholdScale * span.quartileDeviation(); };
    overSpans<thresholdSpan>(drr, n, th1, threshold);
    overSpans<thresholdSpan>(mrr, n, th2, threshold);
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
