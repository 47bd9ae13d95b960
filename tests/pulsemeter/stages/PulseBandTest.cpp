#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pulsemeter/PulseBand.h"

namespace {

constexpr double rate = 40.0;

// A light of 1,000 counts swinging by 1 % at a frequency: how much of the swing the band passes,
// as a fraction of the light, once it has settled.
struct BandCase {
    const char *name;
    double hz;
    double atLeast, atMost;  // swing passed, fraction of the light
};

const BandCase bandCases[] = {
    {"BreathingKeptDown", 0.1, 0.0, 0.002},
    {"RestingPulsePassed", 1.2, 0.008, 0.0105},
    {"RacingPulsePassed", 3.0, 0.007, 0.0105},
    {"FlickerAboveKeptDown", 12.0, 0.0, 0.002},
};

void PrintTo(const BandCase &c, std::ostream *os) {
    *os << c.name;
}

class PulseBandPasses : public ::testing::TestWithParam<BandCase> {};

TEST_P(PulseBandPasses, ThePulseAndNotTheRest) {
    const BandCase &c = GetParam();
    PulseBand band(rate);
    double high = -1.0, low = 1.0;
    for (int i = 0; i < static_cast<int>(60 * rate); ++i) {
        const double y = band.add(1000.0 * (1.0 + 0.01 * std::sin(2.0 * M_PI * c.hz * i / rate)));
        if (i > 40 * rate) {
            high = std::max(high, y);
            low = std::min(low, y);
        }
    }
    const double swing = 0.5 * (high - low);
    EXPECT_GE(swing, c.atLeast);
    EXPECT_LE(swing, c.atMost);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, PulseBandPasses, ::testing::ValuesIn(bandCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PulseBand, MoreBloodLessLightReadsHigher) {
    PulseBand band(rate);
    for (int i = 0; i < 200; ++i) band.add(1000.0);
    double lowest = 0.0;
    // The light dims for a moment: the band-passed light goes up.
    for (int i = 0; i < 8; ++i) lowest = std::max(lowest, band.add(990.0));
    EXPECT_GT(lowest, 0.005);
    EXPECT_NEAR(band.meanLight(), 990.0, 10.0);
}

}  // namespace
