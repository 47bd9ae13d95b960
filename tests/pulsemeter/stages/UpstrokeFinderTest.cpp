/*
 * Checks two ways of finding an upstroke from trough to peak: sample by sample as the light comes
 * in, and looking back over a stored history for the largest rise. Both run on tables of short
 * hand-made traces, and the results are compared as text of index pairs, so a failure shows which
 * trough or peak was placed differently.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulsemeter/UpstrokeFinder.h"

namespace {

// Samples of the band-passed light and the move back that confirms a turn; each upstroke found
// as "lowIndex-highIndex".
struct TurnCase {
    const char *name;
    std::vector<double> samples;
    double turn;
    std::string expected;
};

// The two notch cases differ in one sample: 2 to 2.5 moves back 0.5, more than the turn of 0.4,
// and splits the fall; 2 to 2.3 moves back only 0.3, so the fall runs on from index 1 to 4.
const TurnCase turnCases[] = {
    {"OneUpstrokeConfirmedOnTheWayDown", {0, 1, 2, 3, 2, 1, 0}, 0.5, "0-3 "},
    {"RippleOnTheWayUpIsNoTurn", {0, 1, 2, 1.8, 3, 4, 2, 1}, 0.5, "0-5 "},
    {"TwoBeats", {0, 2, 4, 2, 0, -1, 1, 3, 5, 3, 1}, 1.0, "0-2 5-8 "},
    {"DicroticNotchOnTheWayDownIsATurnWhenItMovesBackEnough", {0, 4, 2, 2.5, 0, 4, 1}, 0.4, "0-1 2-3 4-5 "},
    {"AndNoTurnWhenItDoesNot", {0, 4, 2, 2.3, 0, 4, 1}, 0.4, "0-1 4-5 "},
    {"StartingOnTheWayDownWaitsForTheTrough", {5, 4, 3, 4, 6, 2}, 0.5, "2-4 "},
};

void PrintTo(const TurnCase &c, std::ostream *os) {
    *os << c.name;
}

class Upstrokes : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Upstrokes, FromTroughToPeak) {
    const TurnCase &c = GetParam();
    UpstrokeFinder finder;
    std::string got;
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        UpstrokeFinder::Upstroke u;
        // A peak is known only once the light has moved back from it, so its index lies before i.
        if (finder.add(c.samples[i], i, c.turn, u)) {
            got += std::to_string(u.lowIndex) + "-" + std::to_string(u.highIndex) + " ";
            EXPECT_DOUBLE_EQ(u.rise(), c.samples[u.highIndex] - c.samples[u.lowIndex]);
        }
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lights, Upstrokes, ::testing::ValuesIn(turnCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The largest rise to a peak within a stretch of the history, whatever its turns: "low-high", or
// "none".
struct RiseCase {
    const char *name;
    std::vector<double> samples;
    uint64_t from, peakFrom, to;
    std::string expected;
};

// In the second case the larger rise, 0 to 2, peaks at index 1, before peakFrom 3, so the smaller
// one from 1 to 1.5 is expected.
const RiseCase riseCases[] = {
    {"AWeakUpstrokeBetweenRipples", {3, 2, 2.1, 2.05, 2.6, 2.5, 2.55, 2.4}, 0, 0, 7, "1-4"},
    {"ThePeakMustComeLateEnough", {0, 2, 1, 1.5, 1.4, 1.3}, 0, 3, 5, "2-3"},
    {"ARiseStillGoingAtTheEndIsNoPeak", {1, 0.5, 0.2, 0.4, 0.6, 0.8}, 0, 0, 5, "none"},
    {"FallingLightHasNone", {5, 4, 3, 2, 1, 0}, 0, 0, 5, "none"},
};

TEST(UpstrokeFinder, TheLargestRiseLookingBack) {
    for (const RiseCase &c : riseCases) {
        PulseHistory history;
        for (double v : c.samples) history.add(v, 0.0, 0.0);
        UpstrokeFinder::Upstroke u;
        const std::string got = UpstrokeFinder::largestRise(history, c.from, c.peakFrom, c.to, u)
                                    ? std::to_string(u.lowIndex) + "-" + std::to_string(u.highIndex)
                                    : "none";
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
