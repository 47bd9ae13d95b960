#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "pulsemeter/PulseMeter.h"
#include "stress/StressWindow.h"
#include "tests/pulsemeter/SteppedReplay.h"

// The pulse meter's beats of a stepped replay (the simulated chip, the fingertip set-up and the
// sampling tick) into the stress window as the program feeds it, with a reading every step: the
// readings a session would print.
struct StressReading {
    double timeS;
    StressWindow::Reading reading;
};

struct StressReplay : PulseListener {
    StressWindow window;
    std::vector<BeatInfo> beats;
    std::vector<StressReading> readings;

    void beat(const BeatInfo &b) override {
        beats.push_back(b);
        window.beat(b.timeS, b.ibiMs, b.quality, b.normal);
    }
    void hrv(const HrvSummary::Figures &) override {}
    void noFinger() override { window.fingerLost(); }
    void noPulse() override { window.pulseLost(); }

    static StressReplay of(const stepped::Replay &replay) {
        StressReplay r;
        PulseMeter meter(replay.sampleRate, r);
        double next = StressWindow::stepS;
        for (const auto &c : replay.conversions) {
            meter.add(c.count, c.endS);
            while (c.endS >= next) {
                r.readings.push_back({next, r.window.reading(next)});
                next += StressWindow::stepS;
            }
        }
        return r;
    }
};

// Reference intervals whose two beats the meter found (within 150 ms), one straight after the
// other, and whose interval it called normal: the same normal-to-normal intervals on both sides.
inline std::vector<bool> notAlsoNormal(const std::vector<double> &beats, const std::vector<BeatInfo> &found) {
    std::vector<long> match(beats.size(), -1);
    std::size_t j = 0;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        while (j < found.size() && found[j].timeS < beats[i] - 0.15) ++j;
        if (j < found.size() && std::fabs(found[j].timeS - beats[i]) <= 0.15) match[i] = static_cast<long>(j);
    }
    std::vector<bool> out(beats.size(), true);
    for (std::size_t i = 1; i < beats.size(); ++i)
        out[i] = match[i] < 0 || match[i - 1] < 0 || match[i] != match[i - 1] + 1 ||
                 !found[static_cast<std::size_t>(match[i])].normal;
    return out;
}

// The same windows over reference beat times (an ECG's R-peaks moved onto the meter's clock),
// through the same window and so the same artefact rule as the meter's beats; when `found` is
// given, the intervals the meter did not find as normal left out too.
inline std::vector<StressReading> referenceReadings(const std::vector<double> &beats,
                                                    const std::vector<StressReading> &at,
                                                    const std::vector<BeatInfo> *found = nullptr) {
    std::vector<bool> flagged(beats.size(), false);
    if (found != nullptr) flagged = notAlsoNormal(beats, *found);
    StressWindow w;
    std::vector<StressReading> out;
    std::size_t i = 1;
    for (const StressReading &r : at) {
        for (; i < beats.size() && beats[i] <= r.timeS; ++i) {
            const bool normal = !flagged[i];
            w.beat(beats[i], 1000.0 * (beats[i] - beats[i - 1]), 1.0, normal);
        }
        out.push_back({r.timeS, w.reading(r.timeS)});
    }
    return out;
}
