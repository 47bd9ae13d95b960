#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pulsemeter/CountNoise.h"
#include "pulsemeter/PulseBand.h"

namespace {

constexpr double rate = 40.0;

// Count noise of a known size on a light with a pulse (and a finger put down, a step of the light):
// the estimate is the noise, the pulse and the step left out.
struct NoiseCase {
    const char *name;
    double sigma;  // counts
    double pulse;  // counts of the pulse's swing at 75 bpm
    double step;   // counts the light steps by half-way
};

const NoiseCase noiseCases[] = {
    {"QuietChip", 0.5, 20.0, 0.0},
    {"OneCount", 1.0, 20.0, 0.0},
    {"NoisyLight", 6.0, 40.0, 0.0},
    {"FingerPutDown", 1.0, 20.0, 2000.0},
};

void PrintTo(const NoiseCase &c, std::ostream *os) {
    *os << c.name;
}

class CountNoiseEstimate : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(CountNoiseEstimate, IsTheNoiseLeftInTheBand) {
    const NoiseCase &c = GetParam();
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, c.sigma);
    CountNoise estimate(rate);
    const int samples = static_cast<int>(30 * rate);
    for (int i = 0; i < samples; ++i) {
        const double t = i / rate;
        const double light = 3000.0 + (i >= samples / 2 ? c.step : 0.0);
        estimate.add(light + c.pulse * std::sin(2.0 * M_PI * 1.25 * t) + noise(rng));
    }
    const double expected = c.sigma * PulseBand::whiteNoiseGain(rate);
    EXPECT_NEAR(estimate.inBand(), expected, 0.2 * expected);
}

INSTANTIATE_TEST_SUITE_P(Lights, CountNoiseEstimate, ::testing::ValuesIn(noiseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CountNoise, TheBandPassesAboutTheShareOfWhiteNoiseItsWidthTakes) {
    // 0.5..4 Hz of a 20 Hz Nyquist band: the root of 3.5/20, give or take the filter's skirts.
    EXPECT_NEAR(PulseBand::whiteNoiseGain(rate), std::sqrt(3.5 / 20.0), 0.08);
}

}  // namespace
