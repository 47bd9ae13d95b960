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
};

void PrintTo(const RiseCase &c, std::ostream *os) {
    *os << c.name;
}

class TypicalRise : public ::testing::TestWithParam<RiseCase> {};

TEST_P(TypicalRise, FollowsTheBeats) {
    const RiseCase &c = GetParam();
    BeatAmplitude amplitude(40.0);
    for (std::size_t i = 0; i < c.rises.size(); ++i) {
        amplitude.learn(c.rises[i]);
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
    amplitude.learn(1.0);
    // One second of ticks in that silence: a fade of e.
    for (int i = 0; i < 40; ++i) amplitude.tick(c.silenceS, c.expectedS);
    EXPECT_NEAR(amplitude.typicalRise(), c.fades ? std::exp(-1.0) : 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Silences, AmplitudeInSilence, ::testing::ValuesIn(silenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
