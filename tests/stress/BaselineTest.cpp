/*
 * Checks how a person's resting figures are built from readings, stored as text and used to rate a
 * later window, and which user names are accepted. BaselineBuilder collects readings and intervals
 * and yields a Baseline once it has enough. format and parse carry that Baseline through its text
 * form, and relative places new figures on a scale where 50 means as at rest. The rating and file
 * tests start from the same hand-made Baseline, while the builder test works its expected values
 * out from the readings it feeds in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "stress/Baseline.h"
#include "stress/UserName.h"

namespace {

// The fixed figures appear again as text in RefusedFiles, such as "seconds 120.0" and "si 85.25",
// so a change here must be made there too.
Baseline restOf(double lnMean, double lnSpread, double rate, double rateSpread) {
    Baseline b;
    b.user = "ann";
    b.date = "2026-12-26T01:02:03Z";
    b.seconds = 120.0;
    b.intervals = 140;
    b.quality = 0.93;
    b.windows = 12;
    b.lnRmssdMean = lnMean;
    b.lnRmssdSpread = lnSpread;
    b.rateMean = rate;
    b.rateSpread = rateSpread;
    b.rmssdMs = std::exp(lnMean);
    b.sdnnMs = 48.5;
    b.stressIndex = 85.25;
    return b;
}

NnFigures window(double lnRmssd, double rate) {
    NnFigures f;
    f.lnRmssd = lnRmssd;
    f.rateBpm = rate;
    return f;
}

// A lower ln RMSSD and a higher rate both count as strain. Each difference from rest is divided by
// its spread, the two are averaged to z, and the result is 50 + 50 tanh(z / 3). z = 2 gives about
// 79.1 and z = -1 about 33.9. The floors of 0.25 and 4 keep a very even rest from blowing up small
// changes.
TEST(Baseline, RelativeFigure) {
    struct Case {
        const char *name;
        double lnSpread, rateSpread, ln, rate, expected;
    };
    const Case cases[] = {
        {"AtRest", 0.3, 5.0, 3.5, 60.0, 50.0},
        // z_ln = 0.5 / 0.25 (the floor, above the measured 0.1), z_rate = 10 / 5: z = 2.
        {"StressedSpreadFloored", 0.1, 5.0, 3.0, 70.0, 50.0 + 50.0 * std::tanh(2.0 / 3.0)},
        // z_ln = -0.3 / 0.3, z_rate = -4 / 4 (the floor over 2): z = -1.
        {"CalmerThanRest", 0.3, 2.0, 3.8, 56.0, 50.0 - 50.0 * std::tanh(1.0 / 3.0)},
        // One up, one down by as many spreads: no change.
        {"Opposed", 0.5, 5.0, 3.0, 55.0, 50.0},
    };
    for (const Case &c : cases) {
        const Baseline b = restOf(3.5, c.lnSpread, 60.0, c.rateSpread);
        EXPECT_NEAR(b.relative(window(c.ln, c.rate)), c.expected, 1e-9) << c.name;
    }
    // Bounded either way.
    const Baseline b = restOf(3.5, 0.3, 60.0, 5.0);
    // Here z is about 19.8 and the result about 99.9998. Much more extreme figures would round
    // tanh to exactly 1 and reach 100, so the strict bound holds only for inputs of this size.
    EXPECT_LT(b.relative(window(0.0, 200.0)), 100.0);
    EXPECT_GT(b.relative(window(7.0, 30.0)), 0.0);
}

TEST(Baseline, FileRoundTrip) {
    // The values have few enough decimals to survive being written as text, so the tolerance only
    // covers parsing. RMSSD itself, exp(3.7123), is no such short decimal and is not compared.
    const Baseline b = restOf(3.7123, 0.0812, 64.25, 1.5);
    std::string problem;
    const std::optional<Baseline> back = Baseline::parse(b.format(), &problem);
    // Fatal, because the checks below read through the optional, which must not be empty.
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(back->user, "ann");
    EXPECT_EQ(back->date, b.date);
    EXPECT_EQ(back->seconds, 120.0);
    EXPECT_EQ(back->intervals, 140u);
    EXPECT_EQ(back->windows, 12u);
    EXPECT_NEAR(back->quality, 0.93, 1e-9);
    EXPECT_NEAR(back->lnRmssdMean, 3.7123, 1e-9);
    EXPECT_NEAR(back->lnRmssdSpread, 0.0812, 1e-9);
    EXPECT_NEAR(back->rateMean, 64.25, 1e-9);
    EXPECT_NEAR(back->rateSpread, 1.5, 1e-9);
    EXPECT_NEAR(back->sdnnMs, 48.5, 1e-9);
    EXPECT_NEAR(back->stressIndex, 85.25, 1e-9);
}

TEST(Baseline, RefusedFiles) {
    const std::string good = restOf(3.7, 0.1, 64.0, 1.5).format();
    // If `from` is not in the good text, find gives npos and replace throws. A change in the file
    // format therefore fails the test loudly instead of passing an unaltered text to the parser.
    const auto replaced = [&](const std::string &from, const std::string &to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Each text spoils one thing in an otherwise good file: a line missing, repeated or unknown, a
    // value out of range, or one too few or too many on a line.
    const std::string cases[] = {
        "",
        replaced("user ann\n", ""),
        replaced("user ann", "user a/b"),
        replaced("seconds 120.0", "seconds -1"),
        replaced("quality 0.930", "quality 1.5"),
        replaced("intervals 140", "intervals 14.5"),
        replaced("rate_bpm 64.00 1.50", "rate_bpm 64.00"),
        replaced("rate_bpm 64.00 1.50", "rate_bpm nan 1.50"),
        replaced("si 85.25", "si 85.25 3"),
        replaced("windows 12\n", "windows 12\nwindows 12\n"),
        replaced("windows 12\n", "windows 12\nmood fine\n"),
    };
    for (const std::string &text : cases) {
        // Fresh for each text, so a message left from the one before can't hide a refusal without
        // a reason.
        std::string problem;
        EXPECT_FALSE(Baseline::parse(text, &problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
}

TEST(Baseline, BuiltFromTheShownReadings) {
    BaselineBuilder builder;
    StressWindow::Reading r;
    r.withheld = StressWindow::Withheld::none;
    r.quality = 0.9;
    // ln RMSSD 3.4, 3.5, 3.6, ... and rates 60, 62, 64, ...: six readings shown, one withheld.
    for (int i = 0; i < 6; ++i) {
        r.figures.lnRmssd = 3.4 + 0.1 * (i % 3);
        r.figures.rateBpm = 60.0 + 2.0 * (i % 3);
        r.figures.sdnnMs = 50.0;
        r.figures.stressIndex = 100.0 + 10.0 * i;
        // Asked before each add, so the builder must refuse with 0 to 5 readings.
        EXPECT_FALSE(builder.result("ann", "d", 120.0)) << "after " << i;
        builder.add(r);
    }
    // A copy of the last reading, with ln RMSSD 3.6. If it were counted, there would be 7 windows
    // and the mean would rise from 3.5 to about 3.514.
    StressWindow::Reading withheld = r;
    withheld.withheld = StressWindow::Withheld::lowQuality;
    builder.add(withheld);
    // Intervals are reported one by one, apart from the readings, and add leaves their count
    // alone.
    for (int i = 0; i < 150; ++i) builder.interval();
    const std::optional<Baseline> b = builder.result("ann", "d", 120.0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->windows, 6u);
    EXPECT_EQ(b->intervals, 150u);
    EXPECT_NEAR(b->lnRmssdMean, 3.5, 1e-9);
    // Deviations -0.1 0 0.1 twice: 0.04 over 5.
    EXPECT_NEAR(b->lnRmssdSpread, std::sqrt(0.04 / 5.0), 1e-9);
    EXPECT_NEAR(b->rateMean, 62.0, 1e-9);
    // Deviations -2 0 2 twice: 16 over 5, one less than the number of readings.
    EXPECT_NEAR(b->rateSpread, std::sqrt(16.0 / 5.0), 1e-9);
    // The exponential of the mean logarithm, which is lower than the plain mean of the RMSSD
    // values would be.
    EXPECT_NEAR(b->rmssdMs, std::exp(3.5), 1e-9);
    EXPECT_NEAR(b->stressIndex, 125.0, 1e-9);
    EXPECT_NEAR(b->quality, 0.9, 1e-9);
}

// An empty answer means the name is accepted. The longest good name has 32 characters and the long
// bad one 33, which pins the limit from both sides.
TEST(UserName, OneRule) {
    for (const char *good : {"ann", "A", "bob_2", "x-y", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_EQ(userNameProblem(good), "") << good;
    for (const char *bad :
         {"", "a/b", "../x", "a b", "a.b", "anne\n", "abcdefghijklmnopqrstuvwxyz0123456", "é"})
        EXPECT_NE(userNameProblem(bad), "") << bad;
}

}  // namespace
