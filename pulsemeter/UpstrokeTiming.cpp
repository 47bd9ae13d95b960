#include "pulsemeter/UpstrokeTiming.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double timingLagS = 0.1;  // the band-pass's upstroke comes this much after the light's, at most
}  // namespace

UpstrokeTiming::UpstrokeTiming(double sampleRate)
    : lag(static_cast<uint64_t>(std::lround(timingLagS * sampleRate))) {}

UpstrokeTiming::Times UpstrokeTiming::of(const PulseHistory &history,
                                         const UpstrokeFinder::Upstroke &upstroke,
                                         const Expected &expected) const {
    Times t;
    t.rise = upstroke.rise();
    t.crossingIndex = upstroke.highIndex;
    t.crossingS = crossingS(history, 0.5 * (upstroke.low + upstroke.high), upstroke.lowIndex,
                            upstroke.highIndex, t.crossingIndex);
    // The light's own upstroke leads the band-passed one by the filter's delay: the steepest
    // point is looked for from that much before the half-way crossing, and no further, so a
    // ripple before the beat is not taken for it.
    const uint64_t from = t.crossingIndex > lag ? t.crossingIndex - lag : 0;
    const double steepest = steepestS(history, from, upstroke.highIndex);
    t.timeS = steepest >= 0.0 ? steepest : t.crossingS;
    if (steepest < 0.0 || steepest - t.crossingS <= timingLagS || expected.crossingS <= 0.0) return t;

    // A crossing more than the delay before the steepest point belongs to an earlier rise than
    // the steepest point does: the upstroke rose twice (a shoulder, or a beat and a finger's
    // move). The later rise starts at the band-passed light's trough before it: its lowest point
    // from the steepest point to the delay after it, and further back while it was falling to it.
    uint64_t at = t.crossingIndex;
    while (at < upstroke.highIndex && history.timeS(at) < steepest) ++at;
    uint64_t low = at;
    for (uint64_t i = at + 1; i <= std::min(upstroke.highIndex, at + lag); ++i)
        if (history.band(i) < history.band(low)) low = i;
    while (low > upstroke.lowIndex && history.band(low - 1) < history.band(low)) --low;
    if (low <= t.crossingIndex) return t;  // rising all the way: one rise, steepest late

    // Each rise timed and sized on its own, crossing and steepest point together. The earlier is
    // a rise only where the light itself falls (the band-pass rising back after the light jumped
    // up is none).
    double fall = 0.0;
    Times first = t;
    first.timeS = steepestS(history, from, std::min(low, t.crossingIndex + lag), &fall);
    double top = upstroke.low;
    for (uint64_t i = t.crossingIndex; i <= low; ++i) top = std::max(top, history.band(i));
    first.rise = top - upstroke.low;
    Times later;
    later.crossingIndex = upstroke.highIndex;
    later.crossingS = crossingS(history, 0.5 * (history.band(low) + upstroke.high), low, upstroke.highIndex,
                                later.crossingIndex);
    later.timeS = steepest;
    later.rise = upstroke.high - history.band(low);
    // The rhythm tells them apart where it expects exactly one of them; otherwise, or where either
    // rise is within the noise, the upstroke is taken whole, as before.
    if (std::min(first.rise, later.rise) < expected.leastRise) return t;
    const auto onTime = [&expected](double crossing) {
        return std::fabs(crossing - expected.crossingS) <= expected.withinS;
    };
    const bool firstOnTime = first.timeS >= 0.0 && fall > 0.0 && onTime(first.crossingS);
    const bool laterOnTime = onTime(later.crossingS);
    if (firstOnTime == laterOnTime) return t;
    return firstOnTime ? first : later;
}

double UpstrokeTiming::crossingS(const PulseHistory &history, double level, uint64_t from, uint64_t to,
                                 uint64_t &at) {
    for (uint64_t i = from + 1; i <= to; ++i) {
        const double a = history.band(i - 1);
        const double b = history.band(i);
        if (b >= level) {
            at = i;
            const double frac = b > a ? (level - a) / (b - a) : 1.0;
            return history.timeS(i - 1) + frac * (history.timeS(i) - history.timeS(i - 1));
        }
    }
    return history.timeS(to);
}

double UpstrokeTiming::slopeAt(const PulseHistory &history, uint64_t i, uint64_t reach) {
    double s = 0.0;
    for (uint64_t j = 0; j <= 2 * reach; ++j)
        s -= (static_cast<double>(j) - static_cast<double>(reach)) * history.count(i - reach + j);
    return s;
}

double UpstrokeTiming::steepestS(const PulseHistory &history, uint64_t from, uint64_t to, double *slope) {
    const uint64_t newest = history.end() - 1;
    if (from < 4) from = 4;
    if (to + 4 > newest) to = newest - 4;
    if (to <= from + 1 || history.end() - from > PulseHistory::size - 4) return -1.0;
    uint64_t best = from;
    double bestSlope = slopeAt(history, from);
    for (uint64_t i = from + 1; i <= to; ++i) {
        const double s = slopeAt(history, i);
        if (s > bestSlope) {
            bestSlope = s;
            best = i;
        }
    }
    // A steepest point on the window's edge counts where the slope just outside it is less (a quick
    // upstroke's, at the edge the band-pass's delay sets), not where it still steepens.
    if ((best == from && slopeAt(history, from - 1) >= bestSlope) ||
        (best == to && slopeAt(history, to + 1) >= bestSlope))
        return -1.0;
    if (slope != nullptr) *slope = bestSlope;
    return peakS(history, best, slopeReach);
}

double UpstrokeTiming::sharpS(const PulseHistory &history, double steepestS) {
    constexpr uint64_t reach = 2;
    constexpr uint64_t within = 2;
    constexpr uint64_t held = within + reach + 1;  // samples either side the slopes and the parabola read
    const uint64_t end = history.end();
    const uint64_t oldest = end > PulseHistory::size ? end - PulseHistory::size : 0;
    uint64_t at = end - 1;
    while (at > oldest && history.timeS(at - 1) >= steepestS) --at;
    if (at > oldest && steepestS - history.timeS(at - 1) < history.timeS(at) - steepestS) --at;
    if (at < oldest + held || at + held >= end) return -1.0;
    uint64_t best = at - within;
    for (uint64_t i = best + 1; i <= at + within; ++i)
        if (slopeAt(history, i, reach) > slopeAt(history, best, reach)) best = i;
    return peakS(history, best, reach);
}

double UpstrokeTiming::peakS(const PulseHistory &history, uint64_t best, uint64_t reach) {
    const double a = slopeAt(history, best - 1, reach);
    const double b = slopeAt(history, best, reach);
    const double c = slopeAt(history, best + 1, reach);
    const double bend = a - 2.0 * b + c;
    const double offset = bend < 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    const uint64_t other = offset >= 0.0 ? best + 1 : best - 1;
    return history.timeS(best) + std::fabs(offset) * (history.timeS(other) - history.timeS(best));
}
