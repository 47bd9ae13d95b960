#include "pulsemeter/LightPeriod.h"

#include <algorithm>
#include <cmath>

#include "pulsemeter/BeatThresholds.h"

namespace {
constexpr double searchS = 8.0;           // of light searched for its period
constexpr double shortestPeriodS = 0.27;  // 220 bpm
constexpr double longestPeriodS = 2.0;    // 30 bpm
constexpr double firstSearchS = 3.0;      // of light before its period is first looked for
constexpr double levelTimeS = 1.0;        // of the light's swing each sample is measured against
}  // namespace

LightPeriod::LightPeriod(double sampleRate)
    : rate(sampleRate),
      levelAlpha(1.0 - std::exp(-1.0 / (levelTimeS * sampleRate))),
      searched(std::min(window, static_cast<std::size_t>(searchS * sampleRate))) {}

void LightPeriod::add(double band) {
    const uint64_t n = samples++;
    // Each sample against the light's swing over the last second: one large swing (a finger
    // pressed, the pulse coming back) weighs no more than the beats around it, so the rhythm,
    // not that one event, sets the period.
    meanSquare += (n == 0 ? 1.0 : levelAlpha) * (band * band - meanSquare);
    recent[n % window] = meanSquare > 0.0 ? band / std::sqrt(meanSquare) : 0.0;
    if (n > 0 && n % static_cast<uint64_t>(std::max(1.0, rate)) == 0) find();
}

void LightPeriod::find() {
    period = 0.0;
    // From the first seconds on, each lag over at least twice its length.
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(samples, searched));
    if (static_cast<double>(n) < firstSearchS * rate) return;
    const auto shortest = static_cast<std::size_t>(shortestPeriodS * rate);
    const auto longest = std::min(n / 2, static_cast<std::size_t>(longestPeriodS * rate) + 1);
    if (shortest < 2 || longest <= shortest + 2) return;
    const uint64_t start = samples - n;
    auto at = [&](std::size_t i) { return recent[(start + i) % window]; };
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
    double r[window / 2 + 2];
    double best = 0.0;
    for (std::size_t lag = shortest - 1; lag <= longest; ++lag) {
        r[lag] = correlation(lag);
        if (lag >= shortest && lag < longest) best = std::max(best, r[lag]);
    }
    if (best < beat_thresholds::clearRepeat) return;
    for (std::size_t lag = shortest; lag < longest; ++lag) {
        if (r[lag] < beat_thresholds::firstPeakShare * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1])
            continue;
        const double bend = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
        const double offset = bend < 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / bend : 0.0;
        period = (static_cast<double>(lag) + offset) / rate;
        return;
    }
}
