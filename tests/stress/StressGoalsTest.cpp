// The stress figure's goals on synthetic fingers and the shared recordings, through the simulated
// chip, the fingertip set-up and the sampling tick on a stepped clock: it rises with stress and
// falls back after, holds still on a steady finger and under changes of the light alone, and is
// withheld where the pulse cannot be trusted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "simulator/VaryingFingertipLight.h"
#include "stress/Baseline.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/stress/StressReplay.h"
#include "tests/support/ScratchDir.h"

namespace {

// A count of noise, the chip's clock 2 % slow.
const std::string chip = ",noise=1,clock=1.02";

// Light of our own making through the simulated chip.
StressReplay replay(const std::function<double(double)> &lux, double seconds, unsigned seed = 1) {
    ScratchDir dir;
    return StressReplay::of(
        stepped::replayLight(lux, seconds, dir.path(), chip + ",seed=" + std::to_string(seed)));
}

// The baseline of the readings shown from..to, as a rest of that length gives it.
Baseline restBetween(const StressReplay &r, double from, double to) {
    BaselineBuilder b;
    for (const StressReading &x : r.readings)
        if (x.timeS >= from && x.timeS < to) b.add(x.reading);
    const std::optional<Baseline> base = b.result("ann", "", to - from);
    EXPECT_TRUE(base) << "no baseline between " << from << " and " << to << " s";
    return base ? *base : Baseline{};
}

// The figure of the last reading at or before t; NaN when withheld.
double figureAt(const StressReplay &r, const Baseline &b, double t) {
    const StressReading *last = nullptr;
    for (const StressReading &x : r.readings)
        if (x.timeS <= t + 1e-6) last = &x;
    if (last == nullptr || !last->reading.shown()) return std::nan("");
    return b.relative(last->reading.figures);
}

VaryingFingertipLight::Rhythm rhythm(double bpm, double rmssd, unsigned seed) {
    VaryingFingertipLight::Rhythm r;
    r.bpm = bpm;
    r.rmssdMs = rmssd;
    r.seed = seed;
    return r;
}

struct StepCase {
    const char *name;
    double bpm, rmssd;
    unsigned seed;
};

void PrintTo(const StepCase &c, std::ostream *os) {
    *os << c.name;
}

class StressStep : public ::testing::TestWithParam<StepCase> {};

// Five minutes at rest (its baseline from the second minute on), five of stress (15 bpm
// faster, RMSSD halved), five at rest again.
TEST_P(StressStep, RisesWithin60sAndFallsBackWithin120s) {
    const StepCase &c = GetParam();
    // The simulator's own varying fingertip (LUMIRO_SIM's hrv, stressat and stressfor).
    char settings[128];
    std::snprintf(settings, sizeof settings, "bpm=%g,hrv=%g,seed=%u,stressat=300,stressfor=300", c.bpm,
                  c.rmssd, c.seed);
    const StressReplay s = StressReplay::of(stepped::replaySim(settings + chip, 900.0));
    const Baseline base = restBetween(s, 60.0, 300.0);
    double rest = 0.0;
    int n = 0;
    for (double t = 120.0; t < 300.0; t += StressWindow::stepS, ++n) rest += figureAt(s, base, t);
    rest /= n;
    // On the meter's clock, which starts a moment after the light's.
    const double risen = figureAt(s, base, 360.0 - s.lightAtStartS);
    const double back = figureAt(s, base, 720.0 - s.lightAtStartS);
    std::printf(
        "%s: rest %.1f (baseline rmssd %.1f ms, rate %.1f), 60 s into the stress %.1f, 120 s after it %.1f\n",
        c.name, rest, base.rmssdMs, base.rateMean, risen, back);
    EXPECT_NEAR(rest, 50.0, 5.0);
    EXPECT_GE(risen - rest, 20.0);
    EXPECT_NEAR(back, rest, 5.0);
}

const StepCase stepCases[] = {
    {"Rate72Rmssd40", 72.0, 40.0, 1},
    {"Rate60Rmssd60", 60.0, 60.0, 2},
    {"Rate85Rmssd25", 85.0, 25.0, 3},
};

INSTANTIATE_TEST_SUITE_P(Synthetic, StressStep, ::testing::ValuesIn(stepCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What the light alone does, with the finger and its heart unchanged.
struct LightCase {
    const char *name;
    std::function<double(double)> factor;  // of the light, against time
};

class StressSteady : public ::testing::TestWithParam<unsigned> {};

TEST_P(StressSteady, TenMinutesStillAndTheLightAloneMovesItLittle) {
    const unsigned seed = GetParam();
    const VaryingFingertipLight finger(1000.0, 0.02, rhythm(70.0, 45.0, seed));
    const auto steady = [&](double t) { return finger.lux(t); };
    // A rest of four minutes (the first filling the window), then ten more.
    const StressReplay plain = replay(steady, 850.0, seed);
    const Baseline base = restBetween(plain, 60.0, 240.0);
    double lowest = 100.0, highest = 0.0;
    for (double t = 240.0; t <= 840.0; t += StressWindow::stepS) {
        const double f = figureAt(plain, base, t);
        ASSERT_FALSE(std::isnan(f)) << "withheld at " << t << " s";
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    std::printf("steady finger (seed %u), 10 minutes: %.1f to %.1f\n", seed, lowest, highest);
    EXPECT_GE(lowest, 45.0);
    EXPECT_LE(highest, 55.0);

    const LightCase cases[] = {
        {"LightStepsUpAFifth", [](double t) { return t < 300.0 ? 1.0 : 1.2; }},
        {"LightStepsDownAFifth", [](double t) { return t < 300.0 ? 1.0 : 0.8; }},
        {"DimmingToHalfOverTwoMinutes",
         [](double t) { return t < 300.0   ? 1.0
                               : t > 420.0 ? 0.5
                                           : 1.0 - 0.5 * (t - 300.0) / 120.0; }},
        // The finger pressed and eased, once every 8 s and slowly: swings of 5 % of the light,
        // two and a half times the pulse.
        {"PressureSwings",
         [](double t) {
             return t < 300.0 ? 1.0
                              : 1.0 + 0.05 * (0.7 * std::sin(2 * M_PI * t / 8.0) +
                                              0.3 * std::sin(2 * M_PI * t / 40.0));
         }},
    };
    for (const LightCase &c : cases) {
        const VaryingFingertipLight same(1000.0, 0.02, rhythm(70.0, 45.0, seed));
        const StressReplay moved = replay([&](double t) { return same.lux(t) * c.factor(t); }, 850.0, seed);
        double most = 0.0;
        for (double t = 240.0; t <= 840.0; t += StressWindow::stepS) {
            const double a = figureAt(plain, base, t);
            const double b = figureAt(moved, base, t);
            if (!std::isnan(b)) most = std::max(most, std::fabs(b - a));
        }
        std::printf("%s: the figure moved by %.1f at most\n", c.name, most);
        EXPECT_LT(most, 5.0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Synthetic, StressSteady, ::testing::Values(4u, 7u));

TEST(StressWithheld, LiftedFingerFlatLightAndAFlaggedStretch) {
    // The finger lifted for 20 s at 200 s: the light falls to the room's 5 lux.
    const VaryingFingertipLight finger(1000.0, 0.02, rhythm(70.0, 45.0, 5));
    const StressReplay lifted =
        replay([&](double t) { return t >= 200.0 && t < 220.0 ? 5.0 : finger.lux(t); }, 400.0, 5);
    bool sawNoFinger = false;
    for (const StressReading &x : lifted.readings) {
        const double light = x.timeS + lifted.lightAtStartS;
        if (light > 200.5 && light < 220.0) {
            EXPECT_FALSE(x.reading.shown()) << x.timeS;
            sawNoFinger = sawNoFinger || x.reading.withheld == StressWindow::Withheld::noFinger;
        }
        // Nothing of the minute before the lift is carried over the refill.
        if (light >= 220.0 && light < 260.0) {
            EXPECT_FALSE(x.reading.shown()) << x.timeS;
        }
    }
    EXPECT_TRUE(sawNoFinger);
    EXPECT_TRUE(lifted.readings.back().reading.shown());

    // Steady light, no pulse at all.
    const StressReplay flat = replay([](double) { return 1000.0; }, 200.0);
    for (const StressReading &x : flat.readings) EXPECT_FALSE(x.reading.shown()) << x.timeS;

    // BIDMC 01's probe lost the pulse from 91.7 to 102.6 s: no figure once the meter has seen it gone
    // (6 s without a beat) until the window has refilled.
    ScratchDir dir;
    const std::string trace = dir.file("trace.txt");
    ASSERT_TRUE(recordings::convert("bidmc", recordings::bidmcSignals(), trace, "--pulse-share 0.02"));
    const StressReplay bidmc = StressReplay::of(stepped::replay(trace, 200.0, chip));
    for (const StressReading &x : bidmc.readings)
        if (x.timeS + bidmc.lightAtStartS >= 100.0 && x.timeS + bidmc.lightAtStartS < 140.0) {
            EXPECT_FALSE(x.reading.shown()) << x.timeS;
        }
}

}  // namespace
