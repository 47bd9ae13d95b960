// Beat by beat: the shared recordings (drift kept, the pulse down to 0.1 % of the light) and
// irregular rhythms of our own, through the simulated chip with its clock off nominal, the
// fingertip set-up and the sampling tick on a stepped clock, into the meter. The figures are
// printed for the README's accuracy table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/BeatScore.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/pulsemeter/SteppedReplay.h"
#include "tests/pulsemeter/SyntheticFinger.h"
#include "tests/support/ScratchDir.h"

namespace {

// LUMIRO_SIM's settings of the chip's clock and count noise.
std::string chipSettings(double clock, double wander, double noise, int seed = 1) {
    char text[80];
    std::snprintf(text, sizeof text, ",clock=%g,wander=%g,noise=%g,seed=%d", clock, wander, noise, seed);
    return text;
}

// The meter's report on the light's clock, which the reference keeps.
RecordedReport reported(const stepped::Replay &replay) {
    EXPECT_EQ(replay.fault, "");
    EXPECT_EQ(replay.sampleRate, 40.0);
    return stepped::metered(replay, true);
}

std::vector<double> beatTimes(const RecordedReport &r) {
    std::vector<double> t;
    for (const auto &b : r.beats) t.push_back(b.timeS);
    return t;
}

// Each hrv line's RMSSD against the reference's over the same 10 s: mean absolute difference.
double rmssdError(const RecordedReport &r, const std::vector<double> &truth, double delayS,
                  std::size_t &lines) {
    double sum = 0.0;
    lines = 0;
    for (std::size_t i = 0; i < r.hrvs.size(); ++i) {
        const double to = r.hrvAt[i] - delayS;
        if (to < 20.0) continue;
        const double ref = referenceRmssdMs(truth, to - PulseMeter::hrvPeriodS, to);
        sum += std::fabs(r.hrvs[i].rmssdMs - ref);
        ++lines;
        if (std::getenv("LUMIRO_SHOW_HRV"))
            std::printf("  hrv at %.0f s: %.1f against %.1f ms\n", r.hrvAt[i], r.hrvs[i].rmssdMs, ref);
    }
    return lines > 0 ? sum / static_cast<double>(lines) : 0.0;
}

struct BidmcCase {
    const char *name;
    double share;  // of the light taken by the pulse
    double clock, wander, noise;
    double sensitivity, intervalErrorMs;  // at least, at most
    // 1: the chip's one noise draw. More: a pulse so faint that its figures move with the noise
    // drawn, scored over that many draws together.
    int seeds;
};

void PrintTo(const BidmcCase &c, std::ostream *os) {
    *os << c.name;
}

class BidmcBeats : public ::testing::TestWithParam<BidmcCase> {};

TEST_P(BidmcBeats, EveryBeatOnceAndItsIntervalAgainstTheEcg) {
    const BidmcCase &c = GetParam();
    ScratchDir dir;
    const std::string trace = dir.file("trace.txt");
    char extra[64];
    std::snprintf(extra, sizeof extra, "--pulse-share %g", c.share);
    ASSERT_TRUE(recordings::convert("bidmc", recordings::bidmcSignals(), trace, extra));
    const recordings::Trace t = recordings::load(trace);
    const double seconds = static_cast<double>(t.lux.size()) / t.rate;
    const std::vector<double> truth = recordings::bidmcRPeaks();
    ASSERT_GT(truth.size(), 700u);

    // Over every draw together: the beats matched and given, and the intervals, summed.
    std::size_t reference = 0, matched = 0, given = 0, intervals = 0;
    double intervalErrorSum = 0.0;
    for (int seed = 1; seed <= c.seeds; ++seed) {
        const RecordedReport r =
            reported(stepped::replay(trace, seconds - 1.0, chipSettings(c.clock, c.wander, c.noise, seed)));
        // The probe lost the pulse from 91.7 s to 102.6 s (the pleth is flat or steps), and most
        // premature beats leave no pulse: neither is a beat the light can show.
        const BeatScore s = scoreBeats(beatTimes(r), truth, 15.0, seconds - 2.0, 0.150, {{91.7, 102.6}},
                                       prematureBeats(truth));
        std::size_t lines = 0;
        const double rmssd = rmssdError(r, truth, s.delayS, lines);
        std::printf("bidmc01 %s (seed %d): %s; RMSSD off by %.1f ms on average over %zu hrv lines\n", c.name,
                    seed, s.text().c_str(), rmssd, lines);
        reference += s.reference;
        matched += s.matched;
        given += s.matched + s.extra;
        intervals += s.intervals;
        intervalErrorSum += s.intervalErrorMs * static_cast<double>(s.intervals);
    }
    ASSERT_GT(reference, 0u);
    ASSERT_GT(intervals, 0u);
    const double sensitivity = static_cast<double>(matched) / static_cast<double>(reference);
    const double predictivity = static_cast<double>(matched) / static_cast<double>(given);
    const double intervalErrorMs = intervalErrorSum / static_cast<double>(intervals);
    if (c.seeds > 1)
        std::printf(
            "bidmc01 %s over %d noise draws: sensitivity %.2f %%, positive predictivity %.2f %%, "
            "interval error %.1f ms\n",
            c.name, c.seeds, 100.0 * sensitivity, 100.0 * predictivity, intervalErrorMs);
    EXPECT_GE(sensitivity, c.sensitivity);
    EXPECT_GE(predictivity, 0.995);
    EXPECT_LE(intervalErrorMs, c.intervalErrorMs);
}

// This recording's pulse intervals differ from its RR intervals by 7-8.5 ms on average however
// finely the raw 125 Hz pleth is timed at any one point (the pulse's travel time varies from beat to
// beat); the whole wave matched against the recent beats' comes to about 6.3 ms.
const BidmcCase bidmcCases[] = {
    {"Pulse2PercentNominalClock", 0.02, 1.0, 0.0, 0.0, 0.995, 7.0, 1},
    {"Pulse2PercentClock5PercentSlowWandering", 0.02, 1.05, 0.01, 1.0, 0.995, 7.0, 1},
    {"Pulse05PercentClock5PercentFast", 0.005, 0.95, 0.0, 1.0, 0.99, 8.2, 1},
    {"Pulse02PercentClock3PercentSlow", 0.002, 1.03, 0.005, 1.0, 0.98, 11.5, 1},
    // A faint pulse: four counts of swing under a count of noise; the beats still come out, their
    // timing as the noise allows. How many moves with the noise drawn (95.0 to 97.1 % over 12
    // draws, a beat or two extra on some), so it is scored over 12 draws together: 96.1 %, 99.73 %
    // of the beats given true, 22.3 ms.
    {"Pulse01PercentClock3PercentFast", 0.001, 0.97, 0.0, 1.0, 0.95, 24.0, 12},
};

INSTANTIATE_TEST_SUITE_P(Ecg, BidmcBeats, ::testing::ValuesIn(bidmcCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RhythmCase {
    const char *name;
    double bpm, swingBpm, variation, ectopicEvery, depth, drift;
    double sensitivity, predictivity, rmssdErrorMs;  // at least, at least, at most
};

void PrintTo(const RhythmCase &c, std::ostream *os) {
    *os << c.name;
}

class IrregularBeats : public ::testing::TestWithParam<RhythmCase> {};

TEST_P(IrregularBeats, TrueVariabilityIsKept) {
    const RhythmCase &c = GetParam();
    SyntheticFinger f;
    f.bpm = c.bpm;
    f.swingBpm = c.swingBpm;
    f.variation = c.variation;
    f.ectopicEvery = c.ectopicEvery;
    f.depth = c.depth;
    f.drift = c.drift;
    f.seconds = 180.0;
    f.build();
    ScratchDir dir;
    const RecordedReport r =
        reported(stepped::replayLight(std::ref(f), f.seconds, dir.path(), chipSettings(1.02, 0.0, 1.0)));
    // The pulse's foot is the beat's start; the meter times the upstroke a little later.
    const BeatScore s = scoreBeats(beatTimes(r), f.beatStarts, 15.0, f.seconds - 2.0);
    std::size_t lines = 0;
    const double rmssd = rmssdError(r, f.beatStarts, s.delayS, lines);
    // The rate figures against the true rate over the same ten beats.
    std::size_t figures = 0, within = 0;
    for (const auto &b : r.beats) {
        if (b.timeS < 15.0) continue;
        const auto it = std::upper_bound(f.beatStarts.begin(), f.beatStarts.end(), b.timeS - s.delayS + 0.2);
        const auto j = static_cast<std::size_t>(it - f.beatStarts.begin()) - 1;
        if (j < 10) continue;
        const double trueBpm = 600.0 / (f.beatStarts[j] - f.beatStarts[j - 10]);
        ++figures;
        within += std::fabs(std::round(b.bpm) - trueBpm) <= 5.0;
    }
    const double share = figures > 0 ? static_cast<double>(within) / static_cast<double>(figures) : 0.0;
    std::printf("%s: %s; RMSSD off by %.1f ms over %zu hrv lines; %.1f %% of rate figures within 5 bpm\n",
                c.name, s.text().c_str(), rmssd, lines, 100.0 * share);
    EXPECT_GE(share, 0.9);
    EXPECT_GE(s.sensitivity, c.sensitivity);
    EXPECT_GE(s.predictivity, c.predictivity);
    EXPECT_LE(rmssd, c.rmssdErrorMs);
}

const RhythmCase rhythms[] = {
    {"Swing44To72", 58, 14, 0.03, 0, 0.02, 0.05, 0.99, 0.995, 12.0},
    {"Swing44To72Weak", 58, 14, 0.05, 0, 0.004, 0.02, 0.93, 0.99, 25.0},
    {"SinusArrhythmia70", 70, 8, 0.02, 0, 0.02, 0.0, 0.99, 0.995, 5.0},
    {"Ectopics75", 75, 3, 0.02, 25, 0.02, 0.02, 0.97, 0.995, 5.0},
    // A slow heart, where the band-pass's phase moves most with the interval. Through the chip's
    // windows and the conversion clock's times it reads about 2 ms higher than through a model of
    // them (14.0 ms without noise); the noise drawn moves it by 3 ms (11.8 to 16.3 over six seeds).
    {"Slow40", 40, 3, 0.03, 0, 0.01, 0.03, 0.99, 0.995, 17.0},
};

INSTANTIATE_TEST_SUITE_P(Rhythms, IrregularBeats, ::testing::ValuesIn(rhythms),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
