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

// The pulse's strength changing at one beat, for a while: the beats the finger made in a window
// around the change against those the meter reports there, and every beat found all through.
struct StrengthCase {
    const char *name;
    int changeBeat;   // the first beat of the new strength
    double oneBeat;   // that beat's height, against the pulse before
    double after;     // the beats' after it
    double from, to;  // the window, s from the changed beat's start
};

const StrengthCase strengthCases[] = {
    // A rise two and a half times a beat's (two upstrokes run together) just after the start's first
    // beats, and a weaker pulse after it: the large rise is no beat's size, and the weaker beats are
    // found, where they fell under it until it faded in their silence.
    {"ADoubledRiseAtTheStart", 4, 2.5, 0.7, 0.4, 3.6},
    // A pulse grown three times stronger at the start, where the refractory time is shortest: its
    // dicrotic wave (larger than a beat before) is never taken for a beat, nor a beat lost when it
    // is back to the old strength.
    {"APulseGrownStronger", 4, 3.0, 3.0, -1.0, 11.6},
};

void PrintTo(const StrengthCase &c, std::ostream *os) {
    *os << c.name;
}

class PulseStrength : public ::testing::TestWithParam<StrengthCase> {};

TEST_P(PulseStrength, EveryBeatIsFoundAndNoOther) {
    const StrengthCase &c = GetParam();
    ScratchDir dir;
    SyntheticFinger finger;
    finger.bpm = 75.0;  // a beat every 0.8 s
    finger.seconds = 40.0;
    finger.build();
    const double changedAt = finger.beatStarts[static_cast<std::size_t>(c.changeBeat)];
    for (std::size_t i = static_cast<std::size_t>(c.changeBeat); i < finger.heights.size(); ++i) {
        const double s = finger.beatStarts[i];
        finger.heights[i] = s == changedAt ? c.oneBeat : s < changedAt + c.to + 2.0 ? c.after : 1.0;
    }
    const std::vector<double> beats = beatsOf(dir, finger, finger.seconds);
    // Each beat is reported within a few tens of ms of its start; the window's ends lie between beats.
    const std::size_t made = beatsBetween(finger.beatStarts, changedAt + c.from, changedAt + c.to);
    std::string all;
    for (double b : beats) all += std::to_string(b) + " ";
    EXPECT_EQ(beatsBetween(beats, changedAt + c.from, changedAt + c.to), made)
        << "changed at " << changedAt << ": " << all;
    EXPECT_GE(beatsBetween(beats, 5.0, finger.seconds - 1.0), beatsBetween(finger.beatStarts, 5.0, 39.0) - 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, PulseStrength, ::testing::ValuesIn(strengthCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
