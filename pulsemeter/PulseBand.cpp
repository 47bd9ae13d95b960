#include "pulsemeter/PulseBand.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double meanTimeS = 0.5;  // of the light level
}  // namespace

PulseBand::PulseBand(double sampleRate) : meanAlpha(1.0 - std::exp(-1.0 / (meanTimeS * sampleRate))) {
    filter.setup(sampleRate, 0.5 * (lowHz + highHz), highHz - lowHz);
    filter.reset();
}

double PulseBand::add(double count) {
    if (!started) {
        // The filter starts from rest: feeding it the change from the first count spares the
        // long ring of a step from zero to the light level.
        started = true;
        firstCount = count;
        meanCount = count;
    } else {
        meanCount += meanAlpha * (count - meanCount);
    }
    return -filter.filter(count - firstCount) / meanLight();
}

double PulseBand::meanLight() const {
    return std::max(meanCount, 1.0);
}

double PulseBand::whiteNoiseGain(double sampleRate) {
    Filter probe;
    probe.setup(sampleRate, 0.5 * (lowHz + highHz), highHz - lowHz);
    probe.reset();
    double energy = 0.0;
    const auto samples = static_cast<long>(30.0 * sampleRate);
    for (long i = 0; i < samples; ++i) {
        const double y = probe.filter(i == 0 ? 1.0 : 0.0);
        energy += y * y;
    }
    return std::sqrt(energy);
}
