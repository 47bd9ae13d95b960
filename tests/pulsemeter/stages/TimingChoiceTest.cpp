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
    double beatS = 1.0, gotBefore = 0.0, expectedBefore = 0.0;
    for (int n = 0; n < 300; ++n) {
        beatS += 0.8 + c.heartSwingS * draw();
        double ways[TimingChoice::ways];
        for (std::size_t k = 0; k < TimingChoice::ways; ++k) ways[k] = beatS + c.wayJitterS[k] * draw();
        const double usualS = beatS + c.usualJitterS * draw();
        const double got = choice.choose(ways, usualS);
        const double expected = c.expected < 0 ? usualS : ways[c.expected];
        // The usual time until the ways have shown how steady they keep; in the end the expected
        // way's intervals.
        if (n < 20) {
            EXPECT_EQ(got, usualS) << "beat " << n;
        }
        if (n == 299) {
            EXPECT_NEAR(got - gotBefore, expected - expectedBefore, 1e-5);
        }
        gotBefore = got;
        expectedBefore = expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, TimingChoices, ::testing::ValuesIn(choiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TimingChoice, AChangeOfWayIsEasedIn) {
    // The way that takes over marks each beat 10 ms later than the usual time does: its first
    // interval would be 10 ms long. Eased in, every interval from the change on is the way's own
    // within half a millisecond.
    TimingChoice choice;
    double beatS = 1.0, lastGot = 0.0, lastTrue = 0.0;
    bool changed = false;
    for (int n = 0; n < 200; ++n) {
        beatS += 0.8;
        const double usualS = beatS + ((n % 2 == 0) ? 0.003 : -0.003);
        const double ways[TimingChoice::ways] = {usualS, beatS + 0.010, usualS};
        const double got = choice.choose(ways, usualS);
        changed = changed || got != usualS;
        if (changed) {
            EXPECT_NEAR(got - lastGot, beatS - lastTrue, 0.0005) << "beat " << n;
        }
        lastGot = got;
        lastTrue = beatS;
    }
    EXPECT_TRUE(changed);
}

TEST(TimingChoice, AnEctopicBeatsIntervalsDoNotCount) {
    // One way is exact but for the ectopic beats and their pauses, where it is far off: it is
    // still the steadier where the intervals are normal.
    TimingChoice choice;
    double beatS = 1.0;
    double got = 0.0, way = 0.0, wayBefore = 0.0, gotBefore = 0.0;
    for (int n = 0; n < 300; ++n) {
        const bool ectopic = n % 10 == 5;
        beatS += ectopic ? 0.45 : (n % 10 == 6 ? 1.15 : 0.8);
        const double usualS = beatS + ((n % 2 == 0) ? 0.003 : -0.003);
        wayBefore = way;
        gotBefore = got;
        way = beatS + (ectopic ? 0.06 : 0.0);
        const double ways[TimingChoice::ways] = {usualS, way, usualS};
        got = choice.choose(ways, usualS);
    }
    // The way's intervals are reported (its times, less what is left of easing it in).
    EXPECT_NEAR(got - gotBefore, way - wayBefore, 1e-6);
}

}  // namespace
