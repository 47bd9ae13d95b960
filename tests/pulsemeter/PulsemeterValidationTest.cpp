// The shared fingertip recordings replayed in real time through the simulated
// sensor into the real pulsemeter, against the rates their references give:
// the median beat figure within 5 bpm, and at least 90 % of the figures too.
// BIDMC 01 is also scored beat by beat against the R-peaks of its ECG, on a chip
// whose clock runs 3 % slow and wanders. Each recording is its own CTest test
// (label "validation"), so they run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/PulseLine.h"
#include "tests/pulsemeter/BeatScore.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

const std::string program = std::string(LUMIRO_BIN_DIR) + "/pulsemeter";

// An hrv line and the stretch of the meter's time it covers: the normal intervals of the beats it
// counts, the last of those printed before it (a line left out for want of intervals drops its
// beats), from the start of the first one's interval to the last beat.
struct HrvLine {
    double rmssdMs = 0.0;
    double fromS = 0.0;
    double toS = 0.0;
};

struct Figures {
    std::vector<double> beatTimes;
    std::vector<HrvLine> hrvs;
    std::size_t beats = 0;
    double median = 0.0;
    double reference = 0.0;
    double withinPercent = 0.0;
};

// Replays a trace through the meter and rates every beat figure against the reference rate at
// its time: reference(beat times) gives the rate at a time, as the reference sees it.
template <class Reference>
Figures replay(const std::string &name, const std::string &tracePath, const ScratchDir &dir,
               Reference reference, const std::string &chip = "") {
    const recordings::Trace trace = recordings::load(tracePath);
    const double seconds = std::floor(static_cast<double>(trace.lux.size()) / trace.rate);
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "trace=" + tracePath + ",rate=125" + chip}},
                       {"--seconds", std::to_string(static_cast<int>(seconds))});
    EXPECT_EQ(meter.waitExit(std::chrono::seconds(static_cast<long>(seconds) + 60)), 0) << meter.err();

    Figures f;
    std::vector<double> rates;
    std::vector<double> ibis;      // s, of each beat line
    std::size_t sinceLastHrv = 0;  // beat lines
    using protocol::PulseLine;
    for (const std::string &line : meter.outLines()) {
        const PulseLine p = PulseLine::parse(line);
        if (p.kind == PulseLine::Kind::hrv) {
            const auto rmssd = p.rmssdMs;
            const auto beats = static_cast<std::size_t>(p.beats);
            EXPECT_TRUE(beats >= 1 && beats <= sinceLastHrv) << line;
            if (beats >= 1 && beats <= sinceLastHrv) {
                const std::size_t first = f.beatTimes.size() - beats;
                f.hrvs.push_back(
                    {static_cast<double>(rmssd), f.beatTimes[first] - ibis[first], f.beatTimes.back()});
            }
            sinceLastHrv = 0;
            continue;
        }
        if (p.kind != PulseLine::Kind::beat) continue;
        f.beatTimes.push_back(p.timeS);
        ibis.push_back(p.ibiMs / 1000.0);
        ++sinceLastHrv;
        rates.push_back(p.bpm);
    }
    const auto ref = reference(f.beatTimes);
    std::vector<double> refs;
    std::size_t within = 0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        refs.push_back(ref(f.beatTimes[i]));
        if (std::fabs(rates[i] - refs.back()) <= 5.0) ++within;
    }
    f.beats = rates.size();
    f.median = recordings::median(rates);
    f.reference = recordings::median(refs);
    f.withinPercent =
        rates.empty() ? 0.0 : 100.0 * static_cast<double>(within) / static_cast<double>(rates.size());
    std::printf("%s: %zu beats in %.0f s, median %.1f bpm against %.1f, %.1f %% of beats within 5 bpm\n",
                name.c_str(), f.beats, seconds, f.median, f.reference, f.withinPercent);
    return f;
}

void expectAccurate(const Figures &f, double seconds, double bpm) {
    EXPECT_GE(static_cast<double>(f.beats), 0.5 * seconds * bpm / 60.0) << "too few beats reported";
    EXPECT_NEAR(f.median, f.reference, 5.0);
    EXPECT_GE(f.withinPercent, 90.0);
}

// BIDMC record 01 whole (8 min), on a chip 3 % slow and wandering: the HR of the Numerics file
// at the second of the beat, and beat by beat against the ECG's R-peaks.
TEST(Validation, Bidmc01) {
    ScratchDir dir;
    const std::string trace = dir.file("bidmc01.txt");
    ASSERT_TRUE(recordings::convert("bidmc", recordings::bidmcSignals(), trace));
    const std::vector<double> hr = recordings::bidmcHeartRate();
    ASSERT_FALSE(hr.empty());
    const Figures f = replay(
        "bidmc01", trace, dir,
        [&hr](const std::vector<double> &) {
            return [&hr](double t) {
                const auto s = static_cast<std::size_t>(t);
                return s < hr.size() ? hr[s] : hr.back();
            };
        },
        ",clock=1.03,wander=0.01");
    expectAccurate(f, 480.0, f.reference);

    // The probe lost the pulse from 91.7 s to 102.6 s, and most premature beats leave none: no
    // beat the light can show. The meter's times start at its first conversion, so the delay
    // found also holds the start.
    const std::vector<double> truth = recordings::bidmcRPeaks();
    const BeatScore s =
        scoreBeats(f.beatTimes, truth, 15.0, 478.0, 0.150, {{91.7, 102.6}}, prematureBeats(truth));
    // Each hrv line against the ECG's RMSSD over the stretch its beats cover, moved by the delay
    // and widened by the match tolerance, so that the R-peaks of its first and last beats are in.
    double rmssdError = 0.0;
    std::size_t lines = 0;
    for (const HrvLine &h : f.hrvs) {
        const double from = h.fromS - s.delayS - 0.150;
        const double to = h.toS - s.delayS + 0.150;
        if (from < 15.0) continue;
        const double ref = referenceRmssdMs(truth, from, to);
        rmssdError += std::fabs(h.rmssdMs - ref);
        ++lines;
        if (std::getenv("LUMIRO_SHOW_HRV"))
            std::printf("  hrv over %.1f-%.1f s: %.0f against %.1f ms\n", from, to, h.rmssdMs, ref);
    }
    rmssdError /= static_cast<double>(std::max<std::size_t>(1, lines));
    std::printf("bidmc01 against its ECG: %s; RMSSD off by %.1f ms on average over %zu hrv lines\n",
                s.text().c_str(), rmssdError, lines);
    EXPECT_GE(s.sensitivity, 0.99);
    EXPECT_GE(s.predictivity, 0.995);
    // This recording's pulse intervals differ from its RR intervals by 7.7 ms on average however
    // finely the raw pleth is timed: the bound sits just above what the meter reaches.
    EXPECT_LE(s.intervalErrorMs, 9.5);
    // Offline, the same recording through the model of the sensor gives 8.9 ms.
    EXPECT_LE(rmssdError, 12.0);
}

void welltory(int subject) {
    ScratchDir dir;
    const std::string trace = dir.file("welltory.txt");
    ASSERT_TRUE(recordings::convert("welltory", recordings::welltoryPpg(subject), trace));
    const double mean = recordings::welltoryMeanRate(subject);
    ASSERT_FALSE(std::isnan(mean));
    // The rate swings by more than 5 bpm within a minute: each figure against the chest strap's
    // rate over the same ten beats, the strap's beats put on the meter's clock.
    const std::vector<double> strap = recordings::welltoryStrapBeats(subject);
    const Figures f = replay("welltory0" + std::to_string(subject), trace, dir,
                             [&strap, mean](const std::vector<double> &beats) {
                                 return [aligned = recordings::alignedTo(beats, strap), mean](double t) {
                                     const double r = recordings::rateOverTenBeats(aligned, t);
                                     return std::isnan(r) ? mean : r;
                                 };
                             });
    expectAccurate(f, 70.0, f.reference);
    EXPECT_NEAR(f.median, mean, 5.0);
}

TEST(Validation, Welltory01) {
    welltory(1);
}
TEST(Validation, Welltory02) {
    welltory(2);
}
TEST(Validation, Welltory03) {
    welltory(3);
}

}  // namespace
