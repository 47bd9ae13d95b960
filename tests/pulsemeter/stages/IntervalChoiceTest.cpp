#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulsemeter/IntervalChoice.h"

namespace {

// The same beats' intervals in the two timings (ms), all normal and each following a normal one
// but the first; which one is reported each beat: 'r' the rhythm's, 't' the beat time's. The
// beat time's always: a crossing that changes less from beat to beat is no nearer the heart (the
// band-pass smooths its changes).
struct ChoiceCase {
    const char *name;
    std::vector<double> rhythmMs;
    std::vector<double> timedMs;
    std::string chosen;
};

const ChoiceCase choiceCases[] = {
    {"TheSteadierBeatTime", {1000, 1020, 980, 1020, 980, 1020}, {1000, 1002, 998, 1001, 999, 1000}, "tttttt"},
    {"TheBeatTimeWhereTheCrossingIsSteadier",
     {1000, 1004, 998, 1003, 999, 1001},
     {1000, 1030, 970, 1030, 970, 1030},
     "tttttt"},
};

void PrintTo(const ChoiceCase &c, std::ostream *os) {
    *os << c.name;
}

class ChosenInterval : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChosenInterval, IsTheBeatTimesWhereItIsNormal) {
    const ChoiceCase &c = GetParam();
    std::string got;
    for (std::size_t i = 0; i < c.rhythmMs.size(); ++i) {
        IntervalTracker::Interval rhythm, timed;
        rhythm.accepted = timed.accepted = true;
        rhythm.normal = timed.normal = true;
        rhythm.followsAccepted = timed.followsAccepted = i > 0;
        rhythm.ibiS = c.rhythmMs[i] / 1000.0;
        timed.ibiS = c.timedMs[i] / 1000.0;
        const IntervalChoice::Choice chosen = IntervalChoice::choose(rhythm, timed);
        got += chosen.ibiS == timed.ibiS ? 't' : 'r';
        EXPECT_TRUE(chosen.normal);
        EXPECT_EQ(chosen.followsAccepted, i > 0);
    }
    EXPECT_EQ(got, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Timings, ChosenInterval, ::testing::ValuesIn(choiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IntervalChoice, ABeatTimeIntervalLeftOutMakesTheReportedOneIrregular) {
    IntervalTracker::Interval rhythm, timed;
    rhythm.accepted = rhythm.normal = true;
    rhythm.ibiS = 1.0;
    timed.accepted = true;
    timed.ibiS = 1.3;  // a premature beat, seen only in this timing
    const IntervalChoice::Choice chosen = IntervalChoice::choose(rhythm, timed);
    EXPECT_FALSE(chosen.normal);
    EXPECT_DOUBLE_EQ(chosen.ibiS, 1.0);
}

}  // namespace
