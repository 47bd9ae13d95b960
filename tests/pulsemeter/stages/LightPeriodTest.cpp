#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pulsemeter/LightPeriod.h"

namespace {

constexpr double rate = 40.0;

// Ten seconds of band-passed light: a pulse with a dicrotic wave, or none, and noise.
struct PeriodCase {
    const char *name;
    double bpm;  // 0: no pulse
    double dicrotic;
    double noise;
    double periodS;  // expected; 0: none
};

const PeriodCase periodCases[] = {
    {"Rest60", 60, 0.0, 0.0, 1.0},
    {"Brisk120", 120, 0.0, 0.05, 0.5},
    {"Slow45StrongDicroticWaveIsNoPeriodOfItsOwn", 45, 0.7, 0.05, 60.0 / 45.0},
    {"NoiseAloneShowsNone", 0, 0.0, 1.0, 0.0},
    {"SteadyLightShowsNone", 0, 0.0, 0.0, 0.0},
};

void PrintTo(const PeriodCase &c, std::ostream *os) {
    *os << c.name;
}

class LightPeriodFound : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(LightPeriodFound, AtThePulseOrNone) {
    const PeriodCase &c = GetParam();
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    LightPeriod period(rate);
    for (int i = 0; i < static_cast<int>(10 * rate); ++i) {
        const double phase = 2.0 * M_PI * c.bpm / 60.0 * i / rate;
        period.add(std::sin(phase) + c.dicrotic * std::sin(2.0 * phase + 1.0) + c.noise * noise(rng));
    }
    if (c.periodS == 0.0) {
        EXPECT_EQ(period.periodS(), 0.0);
    } else {
        EXPECT_NEAR(period.periodS(), c.periodS, 0.02 * c.periodS);
    }
}

INSTANTIATE_TEST_SUITE_P(Lights, LightPeriodFound, ::testing::ValuesIn(periodCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LightPeriod, OneLargeSwingDoesNotHoldTheBeatsPeriodOff) {
    // The pulse gone for a few seconds, back with one swing ten times a beat (the probe pressed),
    // then beats at 92 bpm: eight seconds on, the period is the beats', the swing weighing no
    // more than a beat.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.02);
    LightPeriod period(rate);
    for (int i = 0; i < static_cast<int>(11.5 * rate); ++i) {
        const double t = i / rate;
        double y = noise(rng);
        if (t >= 2.5 && t < 3.5) y += 10.0 * std::sin(M_PI * (t - 2.5));
        if (t >= 3.5) y += std::sin(2.0 * M_PI * 92.0 / 60.0 * t);
        period.add(y);
    }
    EXPECT_NEAR(period.periodS(), 60.0 / 92.0, 0.02);
}

}  // namespace
