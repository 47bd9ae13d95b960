#include <gtest/gtest.h>

#include <cmath>

#include "stress/NnFigures.h"

namespace {

struct FiguresCase {
    const char *name;
    std::vector<double> nn;
    std::vector<bool> follows;
    // Worked by hand (see each case).
    double rate, sdnn, rmssd, mo, amo, mxdmn, si;
};

void PrintTo(const FiguresCase &c, std::ostream *os) {
    *os << c.name;
}

class Figures : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(Figures, OfKnownIntervals) {
    const FiguresCase &c = GetParam();
    bool follows[8] = {};
    for (std::size_t i = 0; i < c.follows.size(); ++i) follows[i] = c.follows[i];
    const NnFigures f = NnFigures::of(c.nn.data(), follows, c.nn.size());
    EXPECT_EQ(f.intervals, c.nn.size());
    EXPECT_NEAR(f.rateBpm, c.rate, 1e-9);
    EXPECT_NEAR(f.sdnnMs, c.sdnn, 1e-9);
    EXPECT_NEAR(f.rmssdMs, c.rmssd, 1e-9);
    EXPECT_NEAR(f.lnRmssd, c.rmssd > 0.0 ? std::log(c.rmssd) : 0.0, 1e-12);
    EXPECT_NEAR(f.moMs, c.mo, 1e-9);
    EXPECT_NEAR(f.amoPercent, c.amo, 1e-9);
    EXPECT_NEAR(f.mxdmnMs, c.mxdmn, 1e-9);
    EXPECT_NEAR(f.stressIndex, c.si, 1e-6);
    EXPECT_NEAR(f.sqrtStressIndex, std::sqrt(c.si), 1e-6);
}

const FiguresCase figureCases[] = {
    // Mean 824: rate 60000/824; deviations -24 26 -44 46 -4, squares 5320 over 4; differences
    // 50 -70 90 -50, squares 18000 over 4. Sorted 780 800 820 850 870: Mo 820, MxDMn 90; bins
    // 750-800 (1), 800-850 (2), 850-900 (2): AMo 40 %. SI = 40 / (2 * 0.82 * 0.09).
    {"FiveSuccessive",
     {800, 850, 780, 870, 820},
     {false, true, true, true, true},
     60000.0 / 824.0,
     std::sqrt(1330.0),
     std::sqrt(4500.0),
     820.0,
     40.0,
     90.0,
     40.0 / (2 * 0.82 * 0.09)},
    // A left-out interval before the third: differences 100 and 60 only. Median of an even
    // count: (760 + 800) / 2. One interval a bin: AMo 25 %. Mean 790, squares 100+12100+8100+900.
    {"DifferencesOnlyWhereIntervalsFollow",
     {800, 900, 700, 760},
     {false, true, false, true},
     60000.0 / 790.0,
     std::sqrt(21200.0 / 3.0),
     std::sqrt(6800.0),
     780.0,
     25.0,
     200.0,
     25.0 / (2 * 0.78 * 0.2)},
    // Intervals that do not differ: no spread, and SI, unbounded, is given as 0.
    {"AllAlike", {1000, 1000, 1000}, {false, true, true}, 60.0, 0.0, 0.0, 1000.0, 100.0, 0.0, 0.0},
    // Bin edges fall at whole multiples of 50 ms: 849.9 and 850 are in different bins.
    {"BinEdges",
     {849, 850, 851, 899},
     {false, false, false, false},
     60000.0 / 862.25,
     std::sqrt((13.25 * 13.25 + 12.25 * 12.25 + 11.25 * 11.25 + 36.75 * 36.75) / 3.0),
     0.0,
     850.5,
     75.0,
     50.0,
     75.0 / (2 * 0.8505 * 0.05)},
};

INSTANTIATE_TEST_SUITE_P(Nn, Figures, ::testing::ValuesIn(figureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NnFiguresEdge, NoIntervalsAndOne) {
    const NnFigures none = NnFigures::of(nullptr, nullptr, 0);
    EXPECT_EQ(none.intervals, 0u);
    EXPECT_EQ(none.rateBpm, 0.0);
    const double one[] = {750.0};
    const bool follows[] = {false};
    const NnFigures f = NnFigures::of(one, follows, 1);
    EXPECT_NEAR(f.rateBpm, 80.0, 1e-12);
    EXPECT_EQ(f.sdnnMs, 0.0);
    EXPECT_EQ(f.differences, 0u);
    EXPECT_EQ(f.stressIndex, 0.0);
}

}  // namespace
