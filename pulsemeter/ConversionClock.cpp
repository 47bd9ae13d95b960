#include "pulsemeter/ConversionClock.h"

#include <algorithm>
#include <cmath>

namespace {
// Steady-state gains: the phase follows a reading's bracket by 1/20 (about a second of memory at
// 40 conversions a second), the period with the matching critically damped gain.
constexpr double alphaSteady = 0.05;
constexpr double betaSteady = alphaSteady * alphaSteady / (2.0 - alphaSteady);
// The oscillator is a few per cent off; anything further is a misreading, not the chip.
constexpr double periodRange = 0.2;
constexpr double steadyPeriods = 20.0;  // without a change of the count: the light is steady
}  // namespace

ConversionClock::ConversionClock(int64_t nominalPeriodNs)
    : nominal(static_cast<double>(nominalPeriodNs)), period(nominal) {}

void ConversionClock::observe(int64_t k, double endNs, double widthNs) {
    // Runs in a tick: arithmetic only.
    ++observations;
    const auto steps = static_cast<double>(std::max<int64_t>(1, k - phaseIndex));
    const double predicted = endOf(k);
    const double error = endNs - predicted;
    // Growing-memory gains (a straight-line least-squares fit) until the steady ones take over.
    const double n = static_cast<double>(observations);
    // A late tick leaves a wide bracket: its middle says less, by the square of the width.
    const double usual = nominal / pollsPerConversion;
    const double weight = widthNs > 1.5 * usual ? (usual / widthNs) * (usual / widthNs) : 1.0;
    const double alpha = weight * std::max(alphaSteady, 2.0 * (2.0 * n - 1.0) / (n * (n + 1.0)));
    const double beta = weight * std::max(betaSteady, 6.0 / (n * (n + 1.0)));
    phase = predicted + alpha * error;
    phaseIndex = k;
    if (observations > 1) {
        period += beta * error / steps;
        period = std::clamp(period, nominal * (1.0 - periodRange), nominal * (1.0 + periodRange));
    }
}

std::size_t ConversionClock::read(uint16_t count, int64_t beforeNs, int64_t afterNs, Conversion *out) {
    // Runs in a tick: arithmetic only.
    const double mid = 0.5 * (static_cast<double>(beforeNs) + static_cast<double>(afterNs));
    std::size_t n = 0;
    auto emit = [&](uint16_t c) {
        if (n < maxPerRead) out[n++] = {c, std::llround(endOf(next))};
        ++next;
    };
    if (!haveLast) {
        // The count on hand at the start ended at an unknown time, half a period ago as a guess:
        // steady light never changes the count, and its conversions must still come out.
        haveLast = true;
        phase = mid - 0.5 * period;
        phaseIndex = -1;
        firstMidNs = mid;
    } else if (count != lastCount) {
        // A conversion ended between the last reading and this one.
        const double bracket = 0.5 * (lastMidNs + mid);
        if (!locked()) {
            // The count on hand at the start ended within the period before the first reading,
            // so the whole periods since then tell how many conversions kept it.
            const auto m = static_cast<int64_t>(std::ceil((bracket - firstMidNs) / period));
            const int64_t k = std::max(next, m - 1);
            while (next < k) emit(lastCount);
            phase = bracket;
            phaseIndex = next;
            observations = 1;
            emit(count);
        } else {
            int64_t k = phaseIndex + std::llround((bracket - phase) / period);
            // A change on a conversion already handed on as a repeat: the estimate lagged; it
            // is the next one.
            k = std::max(k, next);
            while (next < k) emit(lastCount);
            observe(k, bracket, mid - lastMidNs);
            emit(count);
        }
    } else if (locked() || mid - firstMidNs > steadyPeriods * period) {
        // No change: conversions that ended well before this reading repeated the count. Before
        // the first change the phase is only guessed, so only steady light is paced by it.
        while (endOf(next) + 0.5 * period < mid) emit(lastCount);
    }
    lastCount = count;
    lastMidNs = mid;
    return n;
}
