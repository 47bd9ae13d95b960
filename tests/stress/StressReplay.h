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

    // The light's time at the meter's time 0 (the set-up and the first conversion): a reading
    // at t is of the light up to t + lightAtStartS.
    double lightAtStartS = 0.0;

    // Hands the replay's readings to the meter as the program's feed and sink do.
    static StressReplay of(const stepped::Replay &replay) {
        StressReplay r;
        r.lightAtStartS = replay.lightAtStartS;
        PulseMeter meter(replay.sampleRate, r);
        double next = StressWindow::stepS;
        for (const stepped::Replay::Reading &c : replay.readings) {
            if (c.failed) {
                meter.readFailed();
                continue;
            }
            meter.add(c.count, c.t);
            // As the program's sink: a reading falls due at a conversion.
            while (c.t >= next) {
                r.readings.push_back({next, r.window.reading(next)});
                next += StressWindow::stepS;
            }
        }
        return r;
    }
};

// Reference intervals whose two beats the meter found, one straight after the other, and whose
// interval it called normal: the same normal-to-normal intervals on both sides. A pulse is an R
// wave's when it follows it by the usual travel time (the median over the recording) within
// matchS: from beat to beat that time wanders by some 10-20 ms, and a pulse further off is
// another beat's (a premature beat's R wave whose own pulse came late or not at all).
inline std::vector<bool> notAlsoNormal(const std::vector<double> &beats, const std::vector<BeatInfo> &found,
                                       double matchS = 0.05) {
    const auto nearest = [&](double t, double offset, double within) {
        const auto it = std::lower_bound(found.begin(), found.end(), t + offset - within,
                                         [](const BeatInfo &b, double x) { return b.timeS < x; });
        return it != found.end() && it->timeS <= t + offset + within ? static_cast<long>(it - found.begin())
                                                                     : -1L;
    };
    std::vector<double> delays;
    for (double t : beats)
        if (const long k = nearest(t, 0.0, 0.15); k >= 0)
            delays.push_back(found[static_cast<std::size_t>(k)].timeS - t);
    std::sort(delays.begin(), delays.end());
    const double delay = delays.empty() ? 0.0 : delays[delays.size() / 2];
    std::vector<long> match(beats.size(), -1);
    for (std::size_t i = 0; i < beats.size(); ++i) match[i] = nearest(beats[i], delay, matchS);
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
