#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "pulsemeter/TimingChoice.h"

namespace {

// A heart whose intervals change from beat to beat, each of its beats timed three ways and the usual
// way, each off the true time by a jitter of its own (uniform, fixed pseudo-random draws).
struct ChoiceCase {
    const char *name;
    double usualJitterS;
    double wayJitterS[TimingChoice::ways];
    int expected;  // the way reported in the end; -1: the usual
    double heartSwingS = 0.02;
};

const ChoiceCase choiceCases[] = {
    {"AllAsSteadyKeepsTheUsual", 0.002, {0.002, 0.002, 0.002}, -1},
    {"NoisierWaysKeepTheUsual", 0.0, {0.006, 0.0, 0.003}, -1},
    {"ASteadierWayIsReported", 0.004, {0.006, 0.0, 0.006}, 1},
    {"TheSteadiestOfTwoSteadierWays", 0.005, {0.003, 0.006, 0.0}, 2},
    // The heart's own changes, ten times the ways' errors, hide which way is the steadier: the
    // usual time stays.
    {"ASwingingHeartKeepsTheUsual", 0.004, {0.006, 0.006, 0.0}, -1, 0.08},
};

void PrintTo(const ChoiceCase &c, std::ostream *os) {
    *os << c.name;
}

class TimingChoices : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(TimingChoices, TheWayWithTheSteadiestIntervals) {
    const ChoiceCase &c = GetParam();
    uint32_t seed = 2024;
    auto draw = [&seed] {  // -1..1
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 23) - 1.0;
    };
    TimingChoice choice;
    double beatS = 1.0;
    for (int n = 0; n < 300; ++n) {
        beatS += 0.8 + c.heartSwingS * draw();
        double ways[TimingChoice::ways];
        for (std::size_t k = 0; k < TimingChoice::ways; ++k) ways[k] = beatS + c.wayJitterS[k] * draw();
        const double usualS = beatS + c.usualJitterS * draw();
        const double got = choice.choose(ways, usualS);
        // The usual time until the ways have shown how steady they keep.
        if (n < 20) {
            EXPECT_EQ(got, usualS) << "beat " << n;
        }
        if (n == 299) {
            EXPECT_EQ(got, c.expected < 0 ? usualS : ways[c.expected]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, TimingChoices, ::testing::ValuesIn(choiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TimingChoice, AnEctopicBeatsIntervalsDoNotCount) {
    // One way is exact but for the ectopic beats and their pauses, where it is far off: it is
    // still the steadier where the intervals are normal.
    TimingChoice choice;
    double beatS = 1.0;
    double got = 0.0, way = 0.0;
    for (int n = 0; n < 300; ++n) {
        const bool ectopic = n % 10 == 5;
        beatS += ectopic ? 0.45 : (n % 10 == 6 ? 1.15 : 0.8);
        const double usualS = beatS + ((n % 2 == 0) ? 0.003 : -0.003);
        way = beatS + (ectopic ? 0.06 : 0.0);
        const double ways[TimingChoice::ways] = {usualS, way, usualS};
        got = choice.choose(ways, usualS);
    }
    EXPECT_EQ(got, way);
}

}  // namespace
