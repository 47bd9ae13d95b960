#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/pulsemeter/Conversion.h"
#include "tests/pulsemeter/RecordedReport.h"

// A model of the VEML6030 as the pulse meter sees it, fast enough to replay
// minutes of light in a moment: each conversion is the mean light over its
// integration window (1 ms steps), divided by the lux per count, truncated,
// saturating at 65535, with optional count noise; the meter reads each
// conversion once.
struct SensorModel {
    unsigned integrationMs = 25;
    double luxPerCount = 0.2304;  // gain 1 at 25 ms
    double noiseCounts = 0.0;
    unsigned seed = 1;
    double clock = 1.0;   // the chip's conversion period against nominal
    double wander = 0.0;  // and how far it swings either way over 100 s

    using Conversion = ::Conversion;

    double sampleRate() const { return 1000.0 / integrationMs; }

    // The conversions over the first `seconds`, each stamped with the time its window ended,
    // as the meter gets them from the sampler.
    std::vector<Conversion> sense(const std::function<double(double)> &lux, double seconds) const {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, noiseCounts > 0.0 ? noiseCounts : 1.0);
        std::vector<Conversion> out;
        double start = 0.0;
        for (;;) {
            const double ratio = clock * (1.0 + wander * std::sin(2.0 * M_PI * start / 100.0));
            const double length = integrationMs * 1e-3 * ratio;
            if (start + length > seconds) break;
            double sum = 0.0;
            for (unsigned ms = 0; ms < integrationMs; ++ms)
                sum += lux(start + (ms + 0.5) * length / integrationMs);
            double counts = sum / integrationMs * ratio / luxPerCount;
            if (noiseCounts > 0.0) counts += noise(rng);
            counts = std::floor(counts);
            out.push_back({counts <= 0.0       ? uint16_t{0}
                           : counts >= 65535.0 ? uint16_t{65535}
                                               : static_cast<uint16_t>(counts),
                           start + length});
            start += length;
        }
        return out;
    }
};

// A light trace replayed as the simulated chip does: sample and hold at its rate.
inline std::function<double(double)> heldTrace(std::vector<double> values, double rate) {
    return [values = std::move(values), rate](double t) {
        const auto i = static_cast<std::size_t>(t * rate);
        return values.empty() ? 0.0 : values[i % values.size()];
    };
}
