#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulsemeter/IntervalTracker.h"

namespace {

// Beats given as the intervals before them (s); the first beat is at 0. The
// expected string has one mark per interval: 'a' a normal interval, 's' a beat
// reported whose interval is left out of the rate and HRV, '-' not reported.
struct Rhythm {
    const char *name;
    std::vector<double> intervals;
    std::string expected;
};

const Rhythm rhythms[] = {
    {"ThreeAgreeingIntervalsMakeTheRhythmKnown", {1.0, 1.0, 1.0, 1.0, 1.0}, "--aaa"},
    {"DisagreeingStartIsNotReported", {0.4, 1.0, 0.6, 1.0, 1.0, 1.0, 1.0}, "-----aa"},
    {"MissedBeatIsReportedButItsIntervalLeftOut", {1.0, 1.0, 1.0, 2.0, 1.0, 1.0}, "--asaa"},
    {"ExtraBeatSplitsAnIntervalBothHalvesLeftOut", {0.8, 0.8, 0.8, 0.3, 0.5, 0.8}, "--a-ss"},
    {"TooFastAndTooSlowForAPulse", {0.8, 0.8, 0.8, 0.25, 2.5, 0.8}, "--a--s"},
    {"SinusVariationWithinToleranceKept", {1.0, 1.1, 0.95, 1.2, 0.8, 1.05, 1.25}, "--aaaaa"},
    {"PrematureBeatAndPauseLeftOutOfHrv", {0.8, 0.8, 0.8, 0.8, 0.48, 1.12, 0.8, 0.8}, "--aassaa"},
    {"RateSwingingStepByStepIsFollowed",
     {1.3, 1.3, 1.3, 1.15, 1.0, 0.9, 0.8, 0.9, 1.05, 1.2, 1.35},
     "--aaaaaaaaa"},
    {"NewRhythmLearntAfterFourRejections", {1.0, 1.0, 1.0, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6}, "--asss--aa"},
};

class Intervals : public ::testing::TestWithParam<Rhythm> {};

void PrintTo(const Rhythm &r, std::ostream *os) {
    *os << r.name;
}

TEST_P(Intervals, ReportsOnlyTrustedIntervals) {
    const Rhythm &r = GetParam();
    IntervalTracker tracker;
    double t = 0.0;
    EXPECT_FALSE(tracker.beat(t).accepted);
    std::string got;
    for (double i : r.intervals) {
        t += i;
        const IntervalTracker::Interval interval = tracker.beat(t);
        got += !interval.accepted ? '-' : interval.normal ? 'a' : 's';
        if (interval.accepted) {
            EXPECT_NEAR(interval.ibiS, i, 1e-9);
        }
    }
    EXPECT_EQ(got, r.expected);
}

INSTANTIATE_TEST_SUITE_P(Rhythms, Intervals, ::testing::ValuesIn(rhythms),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Intervals, RateIsAveragedOverTheLastTenIntervals) {
    IntervalTracker tracker;
    double t = 0.0;
    tracker.beat(t);
    IntervalTracker::Interval last;
    // Ten at 1.0 s (60 bpm), then ten at 0.8 s (75 bpm) in steps the median follows.
    for (int i = 0; i < 10; ++i) last = tracker.beat(t += 1.0);
    EXPECT_NEAR(last.bpm, 60.0, 1e-9);
    for (double step : {0.95, 0.9, 0.85}) last = tracker.beat(t += step);
    EXPECT_TRUE(last.accepted);
    EXPECT_NEAR(last.bpm, 60.0 * 10 / (7 * 1.0 + 0.95 + 0.9 + 0.85), 1e-9);
    for (int i = 0; i < 10; ++i) last = tracker.beat(t += 0.8);
    EXPECT_NEAR(last.bpm, 75.0, 1e-9);
    EXPECT_NEAR(tracker.expectedIntervalS(), 0.8, 1e-9);
}

// No beat for longer than the slowest interval: the pace may have changed meanwhile, and the
// intervals before the silence are older than their number says.
TEST(Intervals, TheRateStartsAgainAfterASilence) {
    IntervalTracker tracker;
    double t = 0.0;
    tracker.beat(t);
    for (int i = 0; i < 10; ++i) tracker.beat(t += 1.0);
    EXPECT_FALSE(tracker.beat(t += 2.6).accepted);
    for (int i = 0; i < 3; ++i) {
        const IntervalTracker::Interval after = tracker.beat(t += 0.8);
        EXPECT_TRUE(after.accepted);
        EXPECT_NEAR(after.bpm, 75.0, 1e-9) << "beat " << i << " after the silence";
    }
}

TEST(Intervals, SuccessionIsBrokenByALeftOutInterval) {
    IntervalTracker tracker;
    double t = 0.0;
    tracker.beat(t);
    std::vector<bool> follows;
    for (double i : {1.0, 1.0, 1.0, 1.0, 2.0, 1.0, 1.0}) {
        const auto interval = tracker.beat(t += i);
        if (interval.accepted) follows.push_back(interval.followsAccepted);
    }
    // The long interval is reported but left out; the one after it has no normal predecessor.
    EXPECT_EQ(follows, (std::vector<bool>{false, true, false, false, true}));
}

// Drift and artefacts can come as regularly as beats for a while; they do not look like them.
TEST(Intervals, OnlyBeatsOfAClearShapeMakeTheRhythmKnown) {
    IntervalTracker tracker;
    double t = 0.0;
    tracker.beat(t);
    std::string got;
    for (int i = 0; i < 10; ++i) {
        const bool clear = i >= 5 && i != 8;  // five unclear ones, then one among clear ones
        got += tracker.beat(t += 1.0, clear).accepted ? 'a' : '-';
    }
    // Known from the third clear interval on; once it is, a beat's shape no longer decides.
    EXPECT_EQ(got, "-------aaa");
}

// After the pulse was lost, the same heart is known again from its first interval; another
// rhythm is not.
TEST(Intervals, TheRhythmBeforeALossIsFoundAgainFromOneInterval) {
    for (const double again : {1.05, 0.7}) {
        SCOPED_TRACE(again);
        IntervalTracker tracker;
        double t = 0.0;
        tracker.beat(t);
        for (int i = 0; i < 6; ++i) tracker.beat(t += 1.0);
        tracker.reset();
        tracker.beat(t += 20.0);
        std::string got;
        for (int i = 0; i < 4; ++i) got += tracker.beat(t += again).accepted ? 'a' : '-';
        EXPECT_EQ(got, again > 1.0 ? "aaaa" : "--aa");
    }
}

TEST(Intervals, ResetForgetsTheRhythmAndTheLastBeat) {
    IntervalTracker tracker;
    double t = 0.0;
    tracker.beat(t);
    for (int i = 0; i < 5; ++i) tracker.beat(t += 1.0);
    ASSERT_TRUE(tracker.locked());
    tracker.reset();
    EXPECT_FALSE(tracker.locked());
    EXPECT_EQ(tracker.expectedIntervalS(), 0.0);
    EXPECT_FALSE(tracker.beat(t += 30.0).accepted);  // only starts an interval
    EXPECT_DOUBLE_EQ(tracker.beat(t += 1.0).ibiS, 1.0);
}

}  // namespace
