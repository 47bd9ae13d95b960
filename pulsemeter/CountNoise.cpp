/*
 * Keeps a running mean of the squared second difference and turns it into band noise only when
 * asked.
 */
#include "pulsemeter/CountNoise.h"

#include <algorithm>
#include <cmath>

#include "pulsemeter/PulseBand.h"

namespace {
constexpr double noiseTimeS = 4.0;   // of the estimate
constexpr double noiseClamp = 16.0;  // the most one sample weighs in it, against the estimate
}  // namespace

CountNoise::CountNoise(double sampleRate)
    : alpha(1.0 - std::exp(-1.0 / (noiseTimeS * sampleRate))),
      bandGain(PulseBand::whiteNoiseGain(sampleRate)) {}

void CountNoise::add(double count) {
    const uint64_t n = samples++;
    if (n >= 2) {
        const double d = count - 2.0 * lastCount + countBefore;
        // The first weights are 1, 1/2, 1/3: a plain mean until alpha is the larger.
        const double a = std::max(alpha, 1.0 / static_cast<double>(n - 1));
        // A zero estimate sets no limit, since it would then hold itself at zero.
        const double square = curvatureSquare > 0.0 ? std::min(d * d, noiseClamp * curvatureSquare) : d * d;
        curvatureSquare += a * (square - curvatureSquare);
    }
    countBefore = lastCount;
    lastCount = count;
}

double CountNoise::inBand() const {
    return std::sqrt(curvatureSquare / 6.0) * bandGain;
}
