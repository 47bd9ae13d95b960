#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pulsemeter/RefractoryChoice.h"

namespace {

// Upstrokes offered as their half-way crossings come (the typical rise is 1), with the rhythm's
// expected interval and the light's period; the beats chosen, by their crossings.
struct Offer {
    double crossingS, rise;
};

struct ChoiceCase {
    const char *name;
    double expectedS, lightPeriodS;
    std::vector<Offer> offers;
    std::string beats;
};

const ChoiceCase choiceCases[] = {
    {"TheDicroticWaveWithinTheRefractoryTimeIsLeftOut",
     1.0,
     0.0,
     {{1.0, 1.0}, {1.3, 0.6}, {2.0, 1.0}, {2.35, 0.5}, {3.0, 1.0}},
     "1.00 2.00 3.00 "},
    {"ALargerUpstrokeSoonAfterANoiseBlipWins", 1.0, 0.0, {{1.0, 0.2}, {1.2, 1.0}, {2.2, 1.0}}, "1.20 2.20 "},
    {"TooSoonAfterTheBeatIsNone", 1.0, 0.0, {{1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}}, "1.00 2.00 "},
    {"BeforeTheRhythmTheLightsPeriodPaces", 0.0, 1.0, {{1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}}, "1.00 2.00 "},
    {"WithoutEitherTheShortestRefractoryTime",
     0.0,
     0.0,
     {{1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}},
     "1.00 1.50 2.00 "},
    // Each beat a little larger than the one before, so the later of two in a refractory time
    // wins and the next is blocked: each interval hints at half the rate (from the first two on),
    // and after three the shortest refractory time holds.
    {"ARhythmLearntAtHalfTheRateIsDistrustedAfterThreeBlockedBeats",
     2.0,
     0.0,
     {{1, 1.01},
      {2, 1.02},
      {3, 1.03},
      {4, 1.04},
      {5, 1.05},
      {6, 1.06},
      {7, 1.07},
      {8, 1.08},
      {9, 1.09},
      {10, 1.10},
      {11, 1.11},
      {12, 1.12},
      {13, 1.13},
      {14, 1.14}},
     "2.00 5.00 8.00 9.00 10.00 11.00 12.00 13.00 14.00 "},
    // Each a little smaller, so the earlier of two in a refractory time wins and the other falls
    // within it, after the first: the same hint, three times.
    {"ALaterBeatWithinTheRefractoryTimeHintsAtHalfTheRateToo",
     2.0,
     0.0,
     {{1, 1.14},
      {2, 1.13},
      {3, 1.12},
      {4, 1.11},
      {5, 1.10},
      {6, 1.09},
      {7, 1.08},
      {8, 1.07},
      {9, 1.06},
      {10, 1.05},
      {11, 1.04}},
     "1.00 3.00 5.00 7.00 8.00 9.00 10.00 11.00 "},
};

void PrintTo(const ChoiceCase &c, std::ostream *os) {
    *os << c.name;
}

class RefractoryBeats : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RefractoryBeats, TheLargestUpstrokeOfEachRefractoryTime) {
    const ChoiceCase &c = GetParam();
    RefractoryChoice choice;
    choice.expectInterval(c.expectedS);
    std::string got;
    std::size_t next = 0;
    for (int i = 0; i < 800; ++i) {
        const double now = 0.025 * i;
        for (; next < c.offers.size() && c.offers[next].crossingS <= now; ++next)
            choice.offer({c.offers[next].rise, c.offers[next].crossingS, c.offers[next].crossingS, 0}, 1.0,
                         c.lightPeriodS);
        if (choice.due(now, c.lightPeriodS)) {
            char beat[16];
            std::snprintf(beat, sizeof beat, "%.2f ", choice.take().crossingS);
            got += beat;
        }
    }
    EXPECT_EQ(got, c.beats);
}

INSTANTIATE_TEST_SUITE_P(Upstrokes, RefractoryBeats, ::testing::ValuesIn(choiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the rhythm expects the next beat (a beat at 1 s, 0.8 s expected): an upstroke crossing then
// is on time, and a weaker one may be a beat.
struct OnTimeCase {
    double crossingS;
    bool onTime;
};

TEST(RefractoryChoice, OnTimeIsWithinAShareOfTheExpectedIntervalAfterTheBeat) {
    RefractoryChoice choice;
    choice.expectInterval(0.8);
    EXPECT_FALSE(choice.onTime(1.8)) << "no beat yet";
    choice.offer({1.0, 1.0, 1.0, 0}, 1.0, 0.0);
    EXPECT_FALSE(choice.onTime(1.8)) << "the beat is not chosen yet";
    for (int i = 0; !choice.due(1.0 + 0.025 * i, 0.0); ++i) {
    }
    choice.take();
    const OnTimeCase cases[] = {{1.6, false}, {1.7, true}, {1.8, true}, {1.9, true}, {2.0, false}};
    for (const OnTimeCase &c : cases) EXPECT_EQ(choice.onTime(c.crossingS), c.onTime) << c.crossingS;
    choice.expectInterval(0.0);
    EXPECT_FALSE(choice.onTime(1.8)) << "no rhythm known";
}

// A beat chosen at 1 s with 0.8 s expected: nothing came by 1.66 intervals, so the search back is
// due, once; what it finds is the beat at once.
TEST(RefractoryChoice, TheSearchBackIsDueOnceEachSilenceAndItsFindIsTheBeat) {
    RefractoryChoice choice;
    choice.expectInterval(0.8);
    EXPECT_FALSE(choice.searchBackDue(5.0)) << "no beat yet";
    choice.offer({1.0, 1.0, 1.02, 0}, 1.0, 0.0);
    EXPECT_FALSE(choice.searchBackDue(5.0)) << "a beat pending";
    for (int i = 0; !choice.due(1.0 + 0.025 * i, 0.0); ++i) {
    }
    choice.take();
    EXPECT_DOUBLE_EQ(choice.lastBeatTimeS(), 1.02);
    EXPECT_FALSE(choice.searchBackDue(2.3));
    EXPECT_TRUE(choice.searchBackDue(2.33));
    choice.searchedBack();
    EXPECT_FALSE(choice.searchBackDue(2.5)) << "once each silence";
    choice.searchedBack({0.2, 1.8, 1.81, 0});
    EXPECT_TRUE(choice.due(2.5, 0.0));
    EXPECT_DOUBLE_EQ(choice.take().crossingS, 1.8);
    EXPECT_FALSE(choice.searchBackDue(3.0));
    EXPECT_TRUE(choice.searchBackDue(3.2)) << "a new silence after the beat found";
    choice.expectInterval(0.0);
    EXPECT_FALSE(choice.searchBackDue(9.0)) << "no rhythm known";
}

}  // namespace
