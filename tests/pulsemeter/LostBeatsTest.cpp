// Synthetic fingers replayed through the code the program runs (the simulated chip, the sampling
// tick, the meter, on a stepped clock), each showing a way beats were lost and are no longer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/SteppedReplay.h"
#include "tests/pulsemeter/SyntheticFinger.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Beats : PulseListener {
    std::vector<double> times;
    void beat(const BeatInfo &b) override { times.push_back(b.timeS); }
    void hrv(const HrvSummary::Figures &) override {}
    void noFinger() override {}
    void noPulse() override {}
};

// The finger's light at 125 values a second into a trace, replayed; the beats the meter reports.
template <class Light>
std::vector<double> beatsOf(const ScratchDir &dir, const Light &light, double seconds) {
    const std::string path = dir.path() + "/finger.txt";
    {
        std::ofstream out(path);
        for (int i = 0; i < static_cast<int>(seconds * 125.0) + 250; ++i) out << light(i / 125.0) << '\n';
    }
    const stepped::Replay replay = stepped::replay(path, seconds, ",noise=1");
    EXPECT_EQ(replay.fault, "");
    Beats beats;
    PulseMeter meter(replay.sampleRate, beats);
    for (const stepped::Conversion &c : replay.conversions) meter.add(c.count, c.endS);
    return beats.times;
}

std::size_t beatsBetween(const std::vector<double> &beats, double from, double to) {
    std::size_t n = 0;
    for (double t : beats) n += t >= from && t < to ? 1 : 0;
    return n;
}

// The pulse gone from the light for 11 s (a probe that slipped), then back, the same heart: the
// rhythm it had is known again from the first interval back, with a beat shaped as before, where
// two intervals were asked for and the second beat back went unreported.
TEST(LostBeats, APulseBackAfterAGapIsReportedFromItsSecondBeat) {
    ScratchDir dir;
    SyntheticFinger finger;
    finger.bpm = 75.0;  // a beat every 0.8 s
    finger.seconds = 50.0;
    finger.build();
    constexpr double goneFrom = 20.0, backAt = 31.0;
    SyntheticFinger steady = finger;
    steady.depth = 0.0;
    const auto light = [&](double t) { return t >= goneFrom && t < backAt ? steady(t) : finger(t); };
    const std::vector<double> beats = beatsOf(dir, light, finger.seconds);
    ASSERT_GE(beatsBetween(beats, 10.0, goneFrom), 12u);
    EXPECT_EQ(beatsBetween(beats, goneFrom + 0.5, backAt), 0u);
    // The first beat back starts an interval; the second ends one and is reported.
    double firstBack = 0.0;
    for (double s : finger.beatStarts) {
        if (s >= backAt) {
            firstBack = s;
            break;
        }
    }
    std::string all;
    for (double b : beats) all += std::to_string(b) + " ";
    EXPECT_EQ(beatsBetween(beats, firstBack + 0.4, firstBack + 1.2), 1u)
        << "first beat back at " << firstBack << ": " << all;
    EXPECT_GE(beatsBetween(beats, backAt, finger.seconds - 1.0), 20u);
}

}  // namespace
