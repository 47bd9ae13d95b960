// The sensor read between five and six times a conversion, against a chip whose own clock runs 5 % either
// side of nominal and wanders: every conversion must come out once, with its count, near its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "pulsemeter/ConversionClock.h"

namespace {

constexpr int64_t ms = 1000000;

struct ChipTimeline {
    std::vector<int64_t> ends;  // ns
    std::vector<uint16_t> counts;

    // Conversions of nominally 25 ms paced by the chip's clock; about a third repeat the count before.
    ChipTimeline(double ratio, double wander, double seconds, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> step(-2, 2);
        double t = 3.0e8;  // the first window starts 0.3 s in
        uint16_t c = 4000;
        while (t < seconds * 1e9) {
            const double r = ratio * (1.0 + wander * std::sin(2.0 * M_PI * t * 1e-9 / 100.0));
            t += 25.0 * ms * r;
            const int d = step(rng);
            c = static_cast<uint16_t>(c + (std::abs(d) == 1 ? 0 : d));
            ends.push_back(static_cast<int64_t>(t));
            counts.push_back(c);
        }
    }
    // The count a read at t finds, and the index of its conversion (-1: none yet).
    long latest(int64_t t) const {
        const auto it = std::upper_bound(ends.begin(), ends.end(), t);
        return static_cast<long>(it - ends.begin()) - 1;
    }
};

struct Case {
    const char *name;
    double ratio, wander;
    int64_t jitterNs;  // of the tick, either way
    int stallEvery;    // polls; a stall of 3 polls then (0: none)
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class ChipClock : public ::testing::TestWithParam<Case> {};

TEST_P(ChipClock, EveryConversionOnceWithItsCountAndEnd) {
    const Case &c = GetParam();
    const ChipTimeline chip(c.ratio, c.wander, 120.0, 3);
    ConversionClock clock(25 * ms);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int64_t> jitter(-c.jitterNs, c.jitterNs);

    std::vector<ConversionClock::Conversion> got;
    ConversionClock::Conversion out[ConversionClock::maxPerRead];
    long firstSeen = -2;
    long lastIndex = -1;
    int poll = 0;
    // Reading starts with a conversion on hand, as after the set-up.
    for (int64_t tick = chip.ends[3] + 7 * ms; tick < chip.ends.back() - 30 * ms;
         tick += ConversionClock::pollPeriodNs(25 * ms), ++poll) {
        if (c.stallEvery > 0 && poll % c.stallEvery == 0) tick += 15 * ms;  // the tick came late
        const int64_t before = tick + jitter(rng) + 50000;
        const int64_t after = before + 200000;  // the bus read takes 0.2 ms
        const int64_t readAt = before + 100000;
        const long k = chip.latest(readAt);
        if (firstSeen == -2) firstSeen = k;
        lastIndex = k;
        const uint16_t count = k < 0 ? 0 : chip.counts[static_cast<std::size_t>(k)];
        const std::size_t n = clock.read(count, before, after, out);
        got.insert(got.end(), out, out + n);
    }
    // From the first conversion after the one on hand at the start, each once, in order; the
    // last may still be waiting for its half period. When the conversion right after the one on
    // hand repeated its count, the start cannot tell it apart from a slow first conversion.
    ASSERT_FALSE(got.empty());
    const auto nearest = static_cast<std::size_t>(chip.latest(got[0].endNs + 12 * ms));
    ASSERT_GE(nearest, static_cast<std::size_t>(firstSeen + 1));
    ASSERT_LE(nearest, static_cast<std::size_t>(firstSeen + 2));
    const std::size_t first = nearest;
    const std::size_t expected = static_cast<std::size_t>(lastIndex) + 1 - first;
    ASSERT_GE(got.size() + 1, expected);
    ASSERT_LE(got.size(), expected);
    std::size_t wrongCounts = 0;
    std::vector<double> errMs;
    for (std::size_t i = 0; i < got.size(); ++i) {
        wrongCounts += got[i].count != chip.counts[first + i];
        // Once locked: after the first 5 s, as long as the meter's filter takes to settle.
        if (i >= 200) errMs.push_back(static_cast<double>(got[i].endNs - chip.ends[first + i]) / ms);
    }
    std::vector<double> sorted = errMs;
    std::sort(sorted.begin(), sorted.end());
    const double offset = sorted[sorted.size() / 2];
    double worstMs = 0.0;
    for (double e : errMs) worstMs = std::max(worstMs, std::fabs(e - offset));
    // What moves a beat interval: the change of the error over a second, 40 conversions.
    double worstIntervalMs = 0.0;
    for (std::size_t i = 40; i < errMs.size(); ++i)
        worstIntervalMs = std::max(worstIntervalMs, std::fabs(errMs[i] - errMs[i - 40]));
    // A stalled tick misses a count outright; that conversion is handed on with the one before.
    EXPECT_LE(wrongCounts, c.stallEvery > 0 ? got.size() / static_cast<std::size_t>(c.stallEvery) : 0u);
    // A steady offset, or one that follows the clock's slow wander, moves neighbouring beats alike.
    EXPECT_LT(std::fabs(offset), 1.0);
    EXPECT_LT(worstMs, c.wander > 0.0 ? 3.0 : 1.0);
    EXPECT_LT(worstIntervalMs, 1.5);
    EXPECT_NEAR(clock.periodNs() / ms, 25.0 * c.ratio, 25.0 * c.ratio * (c.wander + 0.002));
}

const Case cases[] = {
    {"Nominal", 1.0, 0.0, 0, 0},
    {"Fast5Percent", 0.95, 0.0, 0, 0},
    {"Fast3PercentJittery", 0.97, 0.0, 300000, 0},
    {"Slow3PercentWandering", 1.03, 0.01, 300000, 0},
    {"Slow5PercentWanderingJittery", 1.05, 0.01, 1000000, 0},
    {"Fast5PercentWanderingStalls", 0.95, 0.01, 300000, 97},
    {"Slow5PercentStalls", 1.05, 0.0, 300000, 61},
};

INSTANTIATE_TEST_SUITE_P(Ratios, ChipClock, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct LateCase {
    const char *name;
    int64_t stallNs;  // how long the tick is held up, every 97 polls
    bool inRead;      // held up within the bus read itself, which took the count at its start or end
};

void PrintTo(const LateCase &c, std::ostream *os) {
    *os << c.name;
}

class LateReading : public ::testing::TestWithParam<LateCase> {};

// A tick held up longer than a conversion (a busy machine, a stop and continue): the chip keeps only
// its latest count, so the conversions it made meanwhile were never read. Those come out not at all,
// not as repeats of a count they did not have; every one that comes out is the chip's, with its
// count, near its end; and at most one that a reading saw is lost with them, where the reading was
// too near the end of a conversion to tell which of two it read.
TEST_P(LateReading, OnlyConversionsReadComeOutEachWithItsCount) {
    const LateCase &c = GetParam();
    const ChipTimeline chip(1.02, 0.0, 60.0, 11);
    ConversionClock clock(25 * ms);
    std::vector<ConversionClock::Conversion> got;
    std::vector<bool> seen(chip.ends.size(), false);
    ConversionClock::Conversion out[ConversionClock::maxPerRead];
    std::size_t stalls = 0;
    int poll = 0;
    for (int64_t tick = chip.ends[3] + 7 * ms; tick < chip.ends.back() - 30 * ms;
         tick += ConversionClock::pollPeriodNs(25 * ms), ++poll) {
        // Past the first 5 s, as the clock locks on.
        const bool stalled = tick > 5000 * ms && poll % 97 == 0;
        int64_t before = tick + 50000;
        int64_t after = before + 200000;
        int64_t readAt = before + 100000;
        if (stalled && c.inRead) {
            after += c.stallNs;
            if (stalls % 2 == 1) readAt = after - 100000;
            tick += c.stallNs;
        } else if (stalled) {
            tick += c.stallNs;
            before += c.stallNs;
            after += c.stallNs;
            readAt += c.stallNs;
        }
        stalls += stalled;
        const long k = chip.latest(readAt);
        if (k >= 0) seen[static_cast<std::size_t>(k)] = true;
        const uint16_t count = k < 0 ? 0 : chip.counts[static_cast<std::size_t>(k)];
        const std::size_t n = clock.read(count, before, after, out);
        got.insert(got.end(), out, out + n);
    }
    ASSERT_GT(got.size(), 1000u);
    std::vector<long> index;
    std::vector<double> errMs;
    for (const auto &conversion : got) {
        const long k = chip.latest(conversion.endNs + 12 * ms);
        index.push_back(k);
        errMs.push_back(static_cast<double>(conversion.endNs - chip.ends[static_cast<std::size_t>(k)]) / ms);
    }
    std::vector<double> sorted = errMs;
    std::sort(sorted.begin(), sorted.end());
    const double offset = sorted[sorted.size() / 2];
    std::size_t lost = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto k = static_cast<std::size_t>(index[i]);
        if (i > 0) {
            ASSERT_GT(index[i], index[i - 1]) << "at " << got[i].endNs / ms << " ms";
            for (std::size_t j = static_cast<std::size_t>(index[i - 1]) + 1; j < k; ++j) lost += seen[j];
        }
        EXPECT_TRUE(seen[k]) << "conversion " << k << " was never read";
        EXPECT_EQ(got[i].count, chip.counts[k]) << "conversion " << k;
        if (got[i].endNs > 5000 * ms) {
            EXPECT_LT(std::fabs(errMs[i] - offset), 1.5) << "conversion " << k;
        }
    }
    ASSERT_GT(stalls, 20u);
    EXPECT_LE(lost, stalls);
}

const LateCase lateCases[] = {
    {"AConversionLate", 30 * ms, false},
    {"TwoConversionsLate", 60 * ms, false},
    {"ManyConversionsLate", 250 * ms, false},
    {"HeldUpWithinTheRead", 60 * ms, true},
};

INSTANTIATE_TEST_SUITE_P(Stalls, LateReading, ::testing::ValuesIn(lateCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct StarvedCase {
    const char *name;
    double ratio;
    double stallChance;  // of each tick, that the meter is not run for a while
    int64_t maxStallNs;  // that while, up to
};

void PrintTo(const StarvedCase &c, std::ostream *os) {
    *os << c.name;
}

class StarvedReading : public ::testing::TestWithParam<StarvedCase> {};

// A meter given little of a busy machine from its start: ticks held up at random, the timer's missed
// expiries run as one. The clock must still learn the chip's period: one learnt a few per cent off
// holds no phase, slips a conversion every second or so, and moves beats 20 ms either way.
TEST_P(StarvedReading, EndsKeepTheChipsPeriod) {
    const StarvedCase &c = GetParam();
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const ChipTimeline chip(c.ratio, 0.0, 30.0, seed);
        ConversionClock clock(25 * ms);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::vector<ConversionClock::Conversion> got;
        ConversionClock::Conversion out[ConversionClock::maxPerRead];
        const int64_t poll = ConversionClock::pollPeriodNs(25 * ms);
        int64_t lastAfter = 0;
        for (int64_t tick = chip.ends[3] + 7 * ms; tick < chip.ends.back() - 200 * ms;) {
            int64_t at = tick;
            if (uniform(rng) < c.stallChance)
                at += static_cast<int64_t>(uniform(rng) * static_cast<double>(c.maxStallNs));
            const int64_t before =
                std::max(at + 50000 + static_cast<int64_t>(uniform(rng) * 300000), lastAfter + 1000);
            const int64_t after = before + 200000;
            lastAfter = after;
            const long k = chip.latest(before + 100000);
            const std::size_t n =
                clock.read(k < 0 ? 0 : chip.counts[static_cast<std::size_t>(k)], before, after, out);
            got.insert(got.end(), out, out + n);
            do tick += poll;
            while (tick <= at);
        }
        // What moves a beat interval: the change of a stamp's error over a beat at 150 bpm.
        std::vector<std::pair<int64_t, double>> errMs;
        for (const auto &conversion : got) {
            if (conversion.endNs < 5000 * ms) continue;
            const auto k = static_cast<std::size_t>(chip.latest(conversion.endNs + 12 * ms));
            errMs.emplace_back(conversion.endNs, static_cast<double>(conversion.endNs - chip.ends[k]) / ms);
        }
        double worstIntervalMs = 0.0;
        std::size_t from = 0;
        for (std::size_t i = 0; i < errMs.size(); ++i) {
            while (errMs[i].first - errMs[from].first > 400 * ms) ++from;
            if (errMs[i].first - errMs[from].first > 350 * ms)
                worstIntervalMs = std::max(worstIntervalMs, std::fabs(errMs[i].second - errMs[from].second));
        }
        ASSERT_GT(errMs.size(), 500u) << "seed " << seed;
        EXPECT_LT(worstIntervalMs, 3.0) << "seed " << seed;
        EXPECT_NEAR(clock.periodNs() / ms, 25.0 * c.ratio, 0.05) << "seed " << seed;
    }
}

const StarvedCase starvedCases[] = {
    {"Steady", 1.0, 0.0, 0},
    {"NowAndThen", 1.0, 0.02, 80 * ms},
    {"NowAndThenSlow3Percent", 1.03, 0.02, 80 * ms},
    {"MostOfTheTime", 1.0, 0.05, 130 * ms},
    {"MostOfTheTimeFast3Percent", 0.97, 0.05, 130 * ms},
    // 5 % off, its conversions counted one out across a start with few readings.
    {"NowAndThenFast5Percent", 0.95, 0.02, 80 * ms},
    {"MostOfTheTimeSlow5Percent", 1.05, 0.05, 130 * ms},
};

INSTANTIATE_TEST_SUITE_P(Starved, StarvedReading, ::testing::ValuesIn(starvedCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
