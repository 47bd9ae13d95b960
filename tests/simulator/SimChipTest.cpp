// The chip model on a clock of the test's own, so windows can be placed to the nanosecond.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "simulator/SimChip.h"

namespace {

constexpr int64_t ms = 1000000;    // ns
constexpr int64_t t0 = 5000 * ms;  // set-up time on the test clock

// Configuration words: integration-time code | gain code, powered on.
constexpr uint16_t IT25 = 0x0300, IT50 = 0x0200, IT100 = 0x0000, IT200 = 0x0040, IT400 = 0x0080,
                   IT800 = 0x00C0;
constexpr uint16_t G8 = 0x1000, G4 = 0x1800, G1 = 0x0000, G2 = 0x0800;

class ConstantLight : public LightSource {
public:
    explicit ConstantLight(double lux) : level(lux) {}
    double lux(double) const override { return level; }
    double level;
};

// Light rising 1000 lux per second from the set-up: a window's mean tells which window it was.
class RampLight : public LightSource {
public:
    double lux(double seconds) const override { return 1000.0 * seconds; }
};

SimSettings settings(double white = 1.5, double noise = 0.0, uint64_t seed = 1) {
    SimSettings s;
    s.white = white;
    s.noise = noise;
    s.seed = seed;
    return s;
}

std::unique_ptr<SimChip> chip(std::unique_ptr<LightSource> light, const SimSettings &s = settings()) {
    return std::make_unique<SimChip>(s, std::move(light), t0);
}

// The count of a 25 ms, gain 1/8 window of the ramp that starts `startMs` after set-up.
int rampCount(double startMs) {
    return static_cast<int>(std::floor((startMs + 12.5) / 1.8432));
}

TEST(SimChip, WakesUpShutDownWithEmptyCounts) {
    auto c = chip(std::make_unique<ConstantLight>(500.0));
    EXPECT_EQ(c->read(veml::ALS_CONF, t0), 0x0001);
    EXPECT_EQ(c->read(veml::ALS, t0 + 10000 * ms), 0) << "no conversions while shut down";
    EXPECT_EQ(c->read(veml::WHITE, t0 + 10000 * ms), 0);
    EXPECT_EQ(c->read(7, t0), -1) << "no such register";
    EXPECT_EQ(c->write(7, 1, t0), -1);
}

TEST(SimChip, CountsScaleWithGainAndIntegrationTime) {
    // 10.3 counts at 25 ms and gain 1/8; never a whole number at any setting, so truncation shows.
    struct {
        uint16_t conf;
        int64_t itMs;
        int count;
    } const cases[] = {{IT25 | G8, 25, 10},    {IT25 | G4, 25, 20},    {IT25 | G1, 25, 82},
                       {IT25 | G2, 25, 164},   {IT50 | G8, 50, 20},    {IT100 | G8, 100, 41},
                       {IT200 | G8, 200, 82},  {IT400 | G8, 400, 164}, {IT800 | G8, 800, 329},
                       {IT800 | G2, 800, 5273}};
    for (const auto &k : cases) {
        auto c = chip(std::make_unique<ConstantLight>(10.3 * 1.8432));
        ASSERT_EQ(c->write(veml::ALS_CONF, k.conf, t0), 0);
        EXPECT_EQ(c->read(veml::ALS, t0 + k.itMs * ms - 1), 0) << "before the window ends";
        EXPECT_EQ(c->read(veml::ALS, t0 + k.itMs * ms), k.count) << "conf " << k.conf;
        EXPECT_EQ(c->read(veml::WHITE, t0 + k.itMs * ms), k.count * 3 / 2) << "white = 1.5 x count";
    }
}

TEST(SimChip, CountsSaturate) {
    auto c = chip(std::make_unique<ConstantLight>(130000.0));
    c->write(veml::ALS_CONF, IT25 | G8, t0);
    EXPECT_EQ(c->read(veml::ALS, t0 + 25 * ms), 65535);
    EXPECT_EQ(c->read(veml::WHITE, t0 + 25 * ms), 65535);
    c->write(veml::ALS_CONF, IT800 | G2, t0 + 30 * ms);
    EXPECT_EQ(c->read(veml::ALS, t0 + 830 * ms), 65535);
}

TEST(SimChip, ACountIsTheMeanLightOfTheLatestCompletedWindow) {
    auto c = chip(std::make_unique<RampLight>());
    c->write(veml::ALS_CONF, IT25 | G8, t0);
    EXPECT_EQ(c->read(veml::ALS, t0 + 24 * ms), 0);
    EXPECT_EQ(c->read(veml::ALS, t0 + 25 * ms), rampCount(0));
    EXPECT_EQ(c->read(veml::ALS, t0 + 49 * ms), rampCount(0)) << "kept until the next window ends";
    EXPECT_EQ(c->read(veml::ALS, t0 + 50 * ms), rampCount(25));
    EXPECT_EQ(c->read(veml::ALS, t0 + 140 * ms), rampCount(100)) << "windows nobody read are skipped";
}

TEST(SimChip, ANewGainOrTimeRestartsTheWindowKeepingTheLastCount) {
    auto c = chip(std::make_unique<RampLight>());
    c->write(veml::ALS_CONF, IT25 | G8, t0);
    c->write(veml::ALS_CONF, IT25 | G4, t0 + 40 * ms);
    EXPECT_EQ(c->read(veml::ALS, t0 + 40 * ms), rampCount(0)) << "the window before the change still counts";
    EXPECT_EQ(c->read(veml::ALS, t0 + 64 * ms), rampCount(0));
    EXPECT_EQ(c->read(veml::ALS, t0 + 65 * ms), static_cast<int>(std::floor((40 + 12.5) / 0.9216)));
    // Rewriting the same settings, or other bits, does not restart it.
    c->write(veml::ALS_CONF, IT25 | G4 | veml::CONF_INT_EN, t0 + 80 * ms);
    EXPECT_EQ(c->read(veml::ALS, t0 + 90 * ms), static_cast<int>(std::floor((65 + 12.5) / 0.9216)));
}

TEST(SimChip, ShutdownStopsConversionsAndKeepsTheCounts) {
    auto c = chip(std::make_unique<RampLight>());
    c->write(veml::ALS_CONF, IT25 | G8, t0);
    c->write(veml::ALS_CONF, IT25 | G8 | veml::CONF_SD, t0 + 30 * ms);
    const int kept = c->read(veml::ALS, t0 + 30 * ms);
    EXPECT_EQ(kept, rampCount(0));
    EXPECT_EQ(c->read(veml::ALS, t0 + 2000 * ms), kept);
    EXPECT_EQ(c->read(veml::WHITE, t0 + 2000 * ms), kept * 3 / 2);
    c->write(veml::ALS_CONF, IT25 | G8, t0 + 2000 * ms);
    EXPECT_EQ(c->read(veml::ALS, t0 + 2024 * ms), kept);
    EXPECT_EQ(c->read(veml::ALS, t0 + 2025 * ms), rampCount(2000));
}

TEST(SimChip, PowerSavingSpacesTheConversions) {
    struct {
        uint16_t psm;
        int64_t periodMs;  // at 100 ms
    } const cases[] = {{0x0000, 100},  {0x0001, 600},  {0x0003, 1100},
                       {0x0005, 2100}, {0x0007, 4100}, {0x0006, 100}};
    for (const auto &k : cases) {
        auto c = chip(std::make_unique<RampLight>());
        c->write(veml::POWER_SAVING, k.psm, t0);
        c->write(veml::ALS_CONF, IT100 | G8, t0);
        const int first = c->read(veml::ALS, t0 + 100 * ms);
        EXPECT_GT(first, 0);
        const int64_t next = t0 + (100 + k.periodMs) * ms;
        EXPECT_EQ(c->read(veml::ALS, next - 1), first) << "psm " << k.psm;
        EXPECT_GT(c->read(veml::ALS, next), first) << "psm " << k.psm;
        EXPECT_EQ(c->read(veml::POWER_SAVING, next), k.psm);
    }
}

TEST(SimChip, ThresholdInterruptIsFlaggedWhenEnabledAndClearedByReading) {
    // 10 counts against each pair of thresholds. The status register has bit 15 for a count
    // below the low threshold and bit 14 for one above the high threshold.
    struct {
        uint16_t high, low;
        int status;
    } const cases[] = {{5, 2, 0x4000}, {50, 20, 0x8000}, {5, 20, 0xC000}, {50, 2, 0}};
    for (const auto &k : cases) {
        auto c = chip(std::make_unique<ConstantLight>(10.3 * 1.8432));
        c->write(veml::ALS_WH, k.high, t0);
        c->write(veml::ALS_WL, k.low, t0);
        EXPECT_EQ(c->read(veml::ALS_WH, t0), k.high);
        EXPECT_EQ(c->read(veml::ALS_WL, t0), k.low);
        c->write(veml::ALS_CONF, IT25 | G8, t0);
        EXPECT_EQ(c->read(veml::ALS_INT, t0 + 25 * ms), 0) << "interrupt not enabled";
        c->write(veml::ALS_CONF, IT25 | G8 | veml::CONF_INT_EN, t0 + 30 * ms);
        EXPECT_EQ(c->read(veml::ALS_INT, t0 + 50 * ms), k.status) << "high " << k.high << ", low " << k.low;
        EXPECT_EQ(c->read(veml::ALS_INT, t0 + 51 * ms), 0) << "cleared by the read";
    }
}

// Counts of 25 ms windows at gain 1/8, one after another from the set-up, the last held on.
class WindowsLight : public LightSource {
public:
    explicit WindowsLight(std::vector<int> counts) : counts(std::move(counts)) {}
    double lux(double seconds) const override {
        const auto i = static_cast<std::size_t>(seconds / 0.025);
        return (counts[std::min(i, counts.size() - 1)] + 0.3) * 1.8432;
    }
    std::vector<int> counts;
};

TEST(SimChip, ThresholdFlagsStayForWindowsNoReadSaw) {
    // Four windows, read only when the fourth ends: a window that crossed a threshold raises its
    // flag though its count was overwritten unread, and the flag stays until the status is read.
    struct {
        const char *what;
        std::vector<int> counts;
        int status;
    } const cases[] = {
        {"a bright second window", {10, 90, 10, 10}, 0x4000},
        {"a dark third window", {30, 30, 3, 30}, 0x8000},
        {"both, then neither", {90, 3, 30, 30}, 0xC000},
        {"neither", {30, 30, 30, 30}, 0},
    };
    for (const auto &k : cases) {
        auto c = chip(std::make_unique<WindowsLight>(k.counts));
        c->write(veml::ALS_WH, 50, t0);
        c->write(veml::ALS_WL, 5, t0);
        c->write(veml::ALS_CONF, IT25 | G8 | veml::CONF_INT_EN, t0);
        EXPECT_EQ(c->read(veml::ALS, t0 + 100 * ms), k.counts[3]) << k.what << ": the newest count";
        EXPECT_EQ(c->read(veml::ALS_INT, t0 + 100 * ms), k.status) << k.what;
        EXPECT_EQ(c->read(veml::ALS_INT, t0 + 101 * ms), 0) << k.what << ": cleared by the read";
    }
    // A window seen and its flag read raises nothing again; one that ends after raises its own.
    auto c = chip(std::make_unique<WindowsLight>(std::vector<int>{90, 10, 10, 3, 10}));
    c->write(veml::ALS_WH, 50, t0);
    c->write(veml::ALS_WL, 5, t0);
    c->write(veml::ALS_CONF, IT25 | G8 | veml::CONF_INT_EN, t0);
    EXPECT_EQ(c->read(veml::ALS_INT, t0 + 25 * ms), 0x4000);
    EXPECT_EQ(c->read(veml::ALS_INT, t0 + 75 * ms), 0);
    EXPECT_EQ(c->read(veml::ALS_INT, t0 + 125 * ms), 0x8000);
}

TEST(SimChip, ItsOwnClockPacesTheWindowsAndTheirCounts) {
    // 10.3 counts in a nominal 25 ms window at gain 1/8; a slow chip gathers light for longer.
    struct {
        double clock;
        int count;
    } const cases[] = {{0.95, 9}, {1.0, 10}, {1.03, 10}, {1.05, 10}, {1.5, 15}};
    for (const auto &k : cases) {
        SimSettings s = settings();
        s.clock = k.clock;
        auto c = chip(std::make_unique<ConstantLight>(10.3 * 1.8432), s);
        c->write(veml::ALS_CONF, IT25 | G8, t0);
        const auto windowNs = static_cast<int64_t>(std::llround(25 * ms * k.clock));
        EXPECT_EQ(c->read(veml::ALS, t0 + windowNs - 1), 0) << "clock " << k.clock;
        EXPECT_EQ(c->read(veml::ALS, t0 + windowNs), k.count) << "clock " << k.clock;
    }
    // The ramp tells which window a count came from: the 40th ends at 40 x 25.75 ms.
    SimSettings s = settings();
    s.clock = 1.03;
    auto c = chip(std::make_unique<RampLight>(), s);
    c->write(veml::ALS_CONF, IT25 | G8, t0);
    const int64_t end40 = t0 + 40 * 25750000LL;
    const int last = static_cast<int>(std::floor((39 * 25.75 + 12.875) * 1.03 / 1.8432));
    EXPECT_EQ(c->read(veml::ALS, end40 - 1),
              static_cast<int>(std::floor((38 * 25.75 + 12.875) * 1.03 / 1.8432)));
    EXPECT_EQ(c->read(veml::ALS, end40), last);
}

TEST(SimChip, TheClockWandersSlowlyAroundItsRatio) {
    // Window ends found by polling every 0.1 ms over 200 s (two swings); the period must swing
    // by the wander either way and average out at the ratio.
    SimSettings s = settings();
    s.clock = 1.02;
    s.wander = 0.01;
    // A saw tooth: a new count every window, and far from saturation.
    class Saw : public LightSource {
    public:
        double lux(double seconds) const override { return 100.0 * std::fmod(seconds, 90.0); }
    };
    auto c = chip(std::make_unique<Saw>(), s);
    c->write(veml::ALS_CONF, IT25 | G8, t0);
    int last = 0;
    int64_t lastEnd = 0;
    int windows = 0;
    double shortest = 1e9, longest = 0.0;
    for (int64_t t = t0; t < t0 + 200000 * ms; t += ms / 10) {
        const int v = c->read(veml::ALS, t);
        if (v == last) continue;
        last = v;
        if (lastEnd > 0) {
            const double period = static_cast<double>(t - lastEnd) / ms;
            shortest = std::min(shortest, period);
            longest = std::max(longest, period);
        }
        lastEnd = t;
        ++windows;
    }
    EXPECT_NEAR(shortest, 25.0 * 1.02 * 0.99, 0.12);
    EXPECT_NEAR(longest, 25.0 * 1.02 * 1.01, 0.12);
    EXPECT_NEAR(windows, 200000.0 / (25.0 * 1.02), 3.0);
}

TEST(SimChip, NoiseFollowsItsSeed) {
    const double sigma = 20.0;
    auto run = [&](uint64_t seed) {
        auto c = chip(std::make_unique<ConstantLight>(1000.3 * 1.8432), settings(1.5, sigma, seed));
        c->write(veml::ALS_CONF, IT25 | G8, t0);
        std::vector<int> counts;
        for (int i = 1; i <= 400; ++i) counts.push_back(c->read(veml::ALS, t0 + int64_t{i} * 25 * ms));
        return counts;
    };
    const auto a = run(7);
    EXPECT_EQ(run(7), a);
    EXPECT_NE(run(8), a);
    double sum = 0.0, squares = 0.0;
    for (int v : a) {
        sum += v;
        squares += double(v) * v;
    }
    const double mean = sum / a.size();
    const double sd = std::sqrt(squares / a.size() - mean * mean);
    EXPECT_NEAR(mean, 1000.0, 5.0);
    EXPECT_NEAR(sd, sigma, 4.0);
}

}  // namespace
