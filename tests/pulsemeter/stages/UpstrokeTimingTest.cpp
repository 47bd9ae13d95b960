#include <gtest/gtest.h>

#include <cmath>

#include "pulsemeter/PulseHistory.h"
#include "pulsemeter/UpstrokeTiming.h"

namespace {

constexpr double rate = 40.0;

// The light falls as the blood arrives, steepest at a time between samples; the band-passed light
// rises the same way, as much later as the band-pass delays it. Both times are found between the
// samples; the steepest point no further back than the band-pass's delay at most.
struct TimingCase {
    const char *name;
    double steepestS;             // where the light falls fastest
    double widthS;                // of the fall
    double jitterS;               // each conversion ends up to this much off its nominal time
    double bandDelayS = 0.0;      // of the band-passed light's upstroke after the light's
    bool beyondTheDelay = false;  // the steepest point too far back: timed on the crossing
};

const TimingCase timingCases[] = {
    {"OnASample", 1.0, 0.06, 0.0},
    {"AQuarterAfter", 1.00625, 0.06, 0.0},
    {"HalfWay", 1.0125, 0.06, 0.0},
    {"SharpUpstroke", 1.0181, 0.03, 0.0},
    {"SlowUpstroke", 0.9937, 0.12, 0.0},
    {"ConversionsEndingUnevenly", 1.0125, 0.06, 0.002},
    // The steepest sample the first looked at, the crossing 90 ms later: a quick upstroke.
    {"SteepestAsFarBackAsLooked", 1.004, 0.03, 0.0, 0.09},
    {"SteepestFurtherBackThanTheDelay", 1.004, 0.03, 0.0, 0.12, true},
};

void PrintTo(const TimingCase &c, std::ostream *os) {
    *os << c.name;
}

class UpstrokeTimes : public ::testing::TestWithParam<TimingCase> {};

TEST_P(UpstrokeTimes, BetweenTheSamples) {
    const TimingCase &c = GetParam();
    PulseHistory history;
    uint64_t low = 0, high = 0;
    for (uint64_t i = 0; i < 80; ++i) {
        const double t = static_cast<double>(i) / rate + c.jitterS * ((i % 3 == 0) ? 1.0 : -0.5);
        const double fall = std::tanh((t - c.steepestS) / c.widthS);
        const double band = std::tanh((t - c.steepestS - c.bandDelayS) / c.widthS);
        history.add(band, 1000.0 - 20.0 * fall, t);
        if (t < c.steepestS + c.bandDelayS - 3 * c.widthS) low = i;
        if (t < c.steepestS + c.bandDelayS + 3 * c.widthS) high = i;
    }
    const UpstrokeTiming timing(rate);
    const UpstrokeFinder::Upstroke upstroke{history.band(low), low, history.band(high), high};
    const UpstrokeTiming::Times t = timing.of(history, upstroke, {});
    // The band's symmetric rise crosses half-way where it is steepest.
    EXPECT_NEAR(t.crossingS, c.steepestS + c.bandDelayS, 0.004 + c.jitterS);
    EXPECT_NEAR(t.timeS, c.beyondTheDelay ? t.crossingS : c.steepestS, 0.004 + c.jitterS);
    EXPECT_GE(history.band(t.crossingIndex), 0.5 * (upstroke.low + upstroke.high));
}

INSTANTIATE_TEST_SUITE_P(Upstrokes, UpstrokeTimes, ::testing::ValuesIn(timingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// An upstroke that rose twice: a slower first rise (peaking at 0.87, steepest at 1.0 s), a dip (to 0.8),
// and a steeper second (to 1.5, steepest at 1.4 s). Its half-way crossing lies on the first rise,
// its steepest point on the second. Where the rhythm expects one of them, that rise is the beat:
// crossing, time and rise all its own; otherwise the upstroke is taken whole.
struct TwiceCase {
    const char *name;
    UpstrokeTiming::Expected expected;  // by the rhythm
    bool lightJumps;                    // the light rises with the first rise of the band: no pulse there
    double crossingS, timeS, rise;
};

const TwiceCase twiceCases[] = {
    {"TheRhythmExpectsTheSecondRise", {1.4, 0.1, 0.05}, false, 1.4, 1.4, 0.7},
    {"TheRhythmExpectsTheFirstRise", {1.05, 0.1, 0.05}, false, 1.064, 1.0, 0.87},
    {"NoRhythmTakesItWhole", {0.0, 0.0, 0.05}, false, 1.064, 1.4, 1.5},
    {"BothOnTimeTakesItWhole", {1.25, 0.2, 0.05}, false, 1.064, 1.4, 1.5},
    {"ARiseWithinTheNoiseIsNone", {1.4, 0.1, 0.8}, false, 1.064, 1.4, 1.5},
    {"ABandRisingWhileTheLightJumpsUpIsNoRise", {1.05, 0.1, 0.05}, true, 1.064, 1.4, 1.5},
};

void PrintTo(const TwiceCase &c, std::ostream *os) {
    *os << c.name;
}

class UpstrokesRisingTwice : public ::testing::TestWithParam<TwiceCase> {};

TEST_P(UpstrokesRisingTwice, AreTimedOnTheRiseTheRhythmExpects) {
    const TwiceCase &c = GetParam();
    PulseHistory history;
    uint64_t low = 0, high = 0;
    for (uint64_t i = 0; i < 90; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double first = 0.45 * (1.0 + std::tanh((t - 1.0) / 0.08));
        const double band =
            first - 0.05 * (1.0 + std::tanh((t - 1.2) / 0.04)) + 0.35 * (1.0 + std::tanh((t - 1.4) / 0.03));
        history.add(band, 1000.0 - 20.0 * band + (c.lightJumps ? 40.0 * first : 0.0), t);
        if (t < 0.6) low = i;
        if (t < 1.7) high = i;
    }
    const UpstrokeTiming timing(rate);
    const UpstrokeFinder::Upstroke upstroke{history.band(low), low, history.band(high), high};
    const UpstrokeTiming::Times t = timing.of(history, upstroke, c.expected);
    EXPECT_NEAR(t.crossingS, c.crossingS, 0.01);
    EXPECT_NEAR(t.timeS, c.timeS, 0.01);
    EXPECT_NEAR(t.rise, c.rise, 0.02);
    EXPECT_GE(history.band(t.crossingIndex), history.band(t.crossingIndex - 1));
}

INSTANTIATE_TEST_SUITE_P(Upstrokes, UpstrokesRisingTwice, ::testing::ValuesIn(twiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UpstrokeTiming, NoSteepestPointAtTheWindowsEdge) {
    // A light falling ever faster to the window's end has no steepest point inside it.
    PulseHistory history;
    for (uint64_t i = 0; i < 40; ++i) {
        const double t = static_cast<double>(i) / rate;
        history.add(0.0, 1000.0 - t * t * t, t);
    }
    EXPECT_LT(UpstrokeTiming::steepestS(history, 10, 30), 0.0);
}

// A sharp foot: the light starts falling at once (within 40 ms) and eases off slowly (over 120
// ms), so its fall is steepest soon after the foot. A least-squares slope spreads the steep start
// over the slow rest and puts the steepest point later: the seven-point one by about a sample,
// the five-point one by a good deal less.
TEST(UpstrokeTiming, ASharpFootIsTimedOnItsOwnRise) {
    constexpr double quick = 0.04;
    constexpr double slow = 0.12;
    const double steepestAfterFoot = quick * std::log(1.0 + slow / quick);
    for (const double footS : {1.0, 1.0083, 1.0167}) {
        SCOPED_TRACE(footS);
        PulseHistory history;
        for (uint64_t i = 0; i < 80; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double x = std::max(0.0, t - footS);
            const double both = quick * slow / (quick + slow);
            const double fallen = slow * (1.0 - std::exp(-x / slow)) - both * (1.0 - std::exp(-x / both));
            history.add(0.0, 1000.0 - 2000.0 * fallen, t);
        }
        const double trueS = footS + steepestAfterFoot;
        const double seven = UpstrokeTiming::steepestS(history, 30, 50);
        const double five = UpstrokeTiming::sharpS(history, seven);
        EXPECT_NEAR(five, trueS, 0.02);
        EXPECT_LT(std::fabs(five - trueS), std::fabs(seven - trueS) - 0.008);
    }
}

TEST(UpstrokeTiming, NoSharpPointWhereItsSlopesAreNotYetHeld) {
    PulseHistory history;
    for (uint64_t i = 0; i < 40; ++i) history.add(0.0, 1000.0 - 20.0 * std::tanh((i - 37.0) / 2.0), i / rate);
    EXPECT_LT(UpstrokeTiming::sharpS(history, 37.0 / rate), 0.0);
    EXPECT_GE(UpstrokeTiming::sharpS(history, 33.0 / rate), 0.0);
}

}  // namespace
