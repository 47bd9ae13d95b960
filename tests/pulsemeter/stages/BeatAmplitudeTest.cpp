#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pulsemeter/BeatAmplitude.h"

namespace {

// Rises of successive beats and the typical rise after each.
struct RiseCase {
    const char *name;
    std::vector<double> rises;
    std::vector<double> typical;
};

const RiseCase riseCases[] = {
    {"FirstBeatSetsIt", {1.0}, {1.0}},
    {"FollowsLargerBeatsFasterThanSmaller", {1.0, 2.0, 1.0}, {1.0, 1.5, 1.375}},
    {"AnArtefactCountsAsThreeBeatsAtMost", {1.0, 30.0}, {1.0, 2.0}},
    // A movement, or two upstrokes run together, among beats of the usual size (or weaker).
    // Two beats of the usual size after it drop it: a later one is no second.
    {"ALargeRiseAloneIsLeftOut", {1.0, 1.0, 2.2, 0.6, 0.6, 2.2}, {1.0, 1.0, 1.0, 0.9, 0.825, 0.825}},
    // At the start a dicrotic wave may be taken for a beat between two of the pulse's.
    {"ALargeRiseIsConfirmedAcrossADicroticWave", {1.0, 1.0, 2.0, 0.6, 2.0}, {1.0, 1.0, 1.0, 0.9, 1.725}},
    // A pulse grown stronger is followed from its second large beat, the first one with it.
    {"AStrongerPulseIsFollowedFromItsSecondBeat", {1.0, 1.0, 2.0, 2.0, 2.0}, {1.0, 1.0, 1.0, 1.75, 1.875}},
    {"ConfirmedLargeRisesStillCountAsThreeBeatsAtMost", {1.0, 1.0, 30.0, 30.0}, {1.0, 1.0, 1.0, 4.0}},
};

void PrintTo(const RiseCase &c, std::ostream *os) {
    *os << c.name;
}

class TypicalRise : public ::testing::TestWithParam<RiseCase> {};

TEST_P(TypicalRise, FollowsTheBeats) {
    const RiseCase &c = GetParam();
    BeatAmplitude amplitude(40.0);
    for (std::size_t i = 0; i < c.rises.size(); ++i) {
        amplitude.learn(c.rises[i], false);
        EXPECT_DOUBLE_EQ(amplitude.typicalRise(), c.typical[i]) << "after beat " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Beats, TypicalRise, ::testing::ValuesIn(riseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A silence fades the memory only past two seconds, or past twice the expected interval.
struct SilenceCase {
    const char *name;
    double silenceS, expectedS;
    bool fades;
};

const SilenceCase silenceCases[] = {
    {"ABeatLate", 1.5, 1.0, false},
    {"PastTwoSeconds", 2.1, 0.8, true},
    {"ASlowHeartIsWaitedFor", 2.5, 1.5, false},
    {"PastTwiceASlowHeartsInterval", 3.1, 1.5, true},
};

void PrintTo(const SilenceCase &c, std::ostream *os) {
    *os << c.name;
}

class AmplitudeInSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(AmplitudeInSilence, FadesOnlyWhenTheBeatsHaveStopped) {
    const SilenceCase &c = GetParam();
    BeatAmplitude amplitude(40.0);
    amplitude.learn(1.0, false);
    // One second of ticks in that silence: a fade of e.
    for (int i = 0; i < 40; ++i) amplitude.tick(c.silenceS, c.expectedS);
    EXPECT_NEAR(amplitude.typicalRise(), c.fades ? std::exp(-1.0) : 1.0, 1e-9);
}

// Faded, the memory knows the pulse no more: the first beat back is followed, not left out as large.
TEST(AmplitudeInSilence, TheFirstBeatAfterAFadeIsFollowed) {
    BeatAmplitude amplitude(40.0);
    amplitude.learn(1.0, false);
    amplitude.learn(1.0, false);
    for (int i = 0; i < 40; ++i) amplitude.tick(2.1, 0.8);
    amplitude.learn(1.0, false);
    EXPECT_NEAR(amplitude.typicalRise(), std::exp(-1.0) + 0.5 * (1.0 - std::exp(-1.0)), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Silences, AmplitudeInSilence, ::testing::ValuesIn(silenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
