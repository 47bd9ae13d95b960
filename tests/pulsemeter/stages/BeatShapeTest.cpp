#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pulsemeter/BeatShape.h"
#include "pulsemeter/PulseHistory.h"

namespace {

constexpr double rate = 40.0;
constexpr int beatSamples = 40;  // 60 bpm
constexpr int crossingAt = 7;    // of each beat's samples: where its upstroke crosses half-way

// A beat of the band-passed light: the systolic wave and a smaller dicrotic one.
double pulse(int k) {
    const double p = static_cast<double>(k);
    return std::exp(-std::pow((p - 10.0) / 4.0, 2)) + 0.4 * std::exp(-std::pow((p - 20.0) / 3.0, 2));
}

// Beats of the normal shape ('n') or upside down ('i'); each beat's likeness: 'h' alike (0.9 or
// more), 'l' unlike (under the shape threshold of 0.5).
struct ShapeCase {
    const char *name;
    std::string beats;
    std::string likeness;
};

const ShapeCase shapeCases[] = {
    {"TheSameShapeIsAlike", "nnnnnn", "hhhhhh"},
    {"OneOddBeatLeavesTheTemplateAsItWas", "nnnnnin", "hhhhhlh"},
    {"AShapeChangedForGoodIsLearntAgainAfterSixUnlikeBeats", "nnnnniiiiiii", "hhhhhllllllh"},
};

void PrintTo(const ShapeCase &c, std::ostream *os) {
    *os << c.name;
}

class Likeness : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Likeness, OfEachBeatToTheRecentOnes) {
    const ShapeCase &c = GetParam();
    PulseHistory history;
    BeatShape shape(rate);
    std::string got;
    for (const char kind : c.beats) {
        const uint64_t start = history.end();
        for (int k = 0; k < beatSamples; ++k) {
            const double y = (kind == 'i' ? -1.0 : 1.0) * pulse(k);
            history.add(y, 1000.0 - y, static_cast<double>(history.end()) / rate);
        }
        const double r = shape.likeness(history, start + crossingAt);
        got += r >= 0.9 ? 'h' : r < 0.5 ? 'l' : '?';
    }
    EXPECT_EQ(got, c.likeness);
}

INSTANTIATE_TEST_SUITE_P(Beats, Likeness, ::testing::ValuesIn(shapeCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
