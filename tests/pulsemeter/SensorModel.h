#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PulseListener.h"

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

    double sampleRate() const { return 1000.0 / integrationMs; }

    std::vector<uint16_t> sense(const std::function<double(double)> &lux, double seconds) const {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, noiseCounts > 0.0 ? noiseCounts : 1.0);
        std::vector<uint16_t> out;
        const auto windows = static_cast<std::size_t>(seconds * 1000.0 / integrationMs);
        for (std::size_t w = 0; w < windows; ++w) {
            double sum = 0.0;
            for (unsigned ms = 0; ms < integrationMs; ++ms) {
                sum += lux((static_cast<double>(w * integrationMs + ms) + 0.5) / 1000.0);
            }
            double counts = sum / integrationMs / luxPerCount;
            if (noiseCounts > 0.0) counts += noise(rng);
            counts = std::floor(counts);
            out.push_back(counts <= 0.0 ? 0 : counts >= 65535.0 ? 65535 : static_cast<uint16_t>(counts));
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

// Everything the meter reports, for checking.
struct RecordedReport : PulseListener {
    struct Beat {
        double timeS, ibiMs, bpm;
    };
    std::vector<Beat> beats;
    std::vector<HrvSummary::Figures> hrvs;
    std::vector<double> noFingerAt;  // seconds; the feeder keeps `now` up to date
    double now = 0.0;

    void beat(double timeS, double ibiMs, double bpm) override { beats.push_back({timeS, ibiMs, bpm}); }
    void hrv(const HrvSummary::Figures &f) override { hrvs.push_back(f); }
    void noFinger() override { noFingerAt.push_back(now); }
};
