#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stress/StressWindow.h"

namespace {

// Beats of alternating 950 and 1050 ms intervals (RMSSD 100 ms, 60 bpm), from t = 0.
struct Beats {
    StressWindow window;
    double t = 0.0;
    unsigned n = 0;

    double next() { return ++n % 2 == 0 ? 950.0 : 1050.0; }
    void run(double seconds, double quality = 0.9, unsigned abnormalEvery = 0) {
        const double end = t + seconds;
        while (t < end) {
            const double ibi = next();
            t += ibi / 1000.0;
            window.beat(t, ibi, quality, abnormalEvery == 0 || n % abnormalEvery != 0);
        }
    }
};

TEST(StressWindow, FiguresOfTheLastMinute) {
    Beats b;
    b.run(30.0);
    EXPECT_EQ(b.window.reading(b.t).withheld, StressWindow::Withheld::fewIntervals);
    b.run(100.0);
    const StressWindow::Reading r = b.window.reading(b.t);
    ASSERT_TRUE(r.shown()) << StressWindow::reason(r.withheld);
    // 60 s of 1 s intervals on average: 60 in the window (the one ending exactly at now - 60 is
    // out), and every successive difference 100 ms.
    EXPECT_NEAR(static_cast<double>(r.figures.intervals), 60.0, 1.0);
    EXPECT_EQ(r.figures.differences, r.figures.intervals - 1);
    EXPECT_NEAR(r.figures.rmssdMs, 100.0, 1e-9);
    EXPECT_NEAR(r.figures.rateBpm, 60.0, 1.0);
    EXPECT_NEAR(r.quality, 0.9, 1e-12);
}

TEST(StressWindow, WithheldCases) {
    struct Case {
        const char *name;
        double quality;
        unsigned abnormalEvery;  // every n-th interval left out (0: none)
        StressWindow::Withheld expected;
    };
    const Case cases[] = {
        {"Trusted", 0.85, 0, StressWindow::Withheld::none},
        {"OneInFiveLeftOut", 0.85, 5, StressWindow::Withheld::none},
        {"LowQuality", 0.7, 0, StressWindow::Withheld::lowQuality},
        // Every other interval left out: the normal ones cover half the minute.
        {"HalfLeftOut", 0.9, 2, StressWindow::Withheld::fewIntervals},
    };
    for (const Case &c : cases) {
        Beats b;
        b.run(90.0, c.quality, c.abnormalEvery);
        EXPECT_EQ(b.window.reading(b.t).withheld, c.expected) << c.name;
    }
}

TEST(StressWindow, NothingCarriedOverALostFinger) {
    Beats b;
    b.run(90.0);
    ASSERT_TRUE(b.window.reading(b.t).shown());
    b.window.fingerLost();
    EXPECT_EQ(b.window.reading(b.t).withheld, StressWindow::Withheld::noFinger);
    EXPECT_STREQ(StressWindow::reason(b.window.reading(b.t).withheld), "no finger");
    b.window.pulseLost();
    EXPECT_STREQ(StressWindow::reason(b.window.reading(b.t).withheld), "no pulse");
    // The finger back: the window refills from nothing before it shows again.
    b.t += 3.0;
    b.run(20.0);
    const StressWindow::Reading r = b.window.reading(b.t);
    EXPECT_EQ(r.withheld, StressWindow::Withheld::fewIntervals);
    EXPECT_LE(r.figures.intervals, 21u);
    b.run(60.0);
    EXPECT_TRUE(b.window.reading(b.t).shown());
}

TEST(StressWindow, AMissedBeatIsNoSuccessiveDifference) {
    StressWindow w;
    double t = 0.0;
    // 70 intervals of 1000 ms, then one beat missed: the interval reported spans two.
    for (int i = 0; i < 70; ++i) w.beat(t += 1.0, 1000.0, 0.9, true);
    t += 2.0;
    w.beat(t, 1000.0, 0.9, true);
    for (int i = 0; i < 3; ++i) w.beat(t += 1.0, 1000.0, 0.9, true);
    const StressWindow::Reading r = w.reading(t);
    EXPECT_EQ(r.figures.differences, r.figures.intervals - 2);
    EXPECT_EQ(r.figures.rmssdMs, 0.0);
}

TEST(StressWindow, AnIntervalFarFromItsNeighboursIsLeftOutThoughCalledNormal) {
    // 1000 ms intervals with one the meter called normal at each of 1200 (mistimed: 20 % is
    // still kept) and 1250 ms (left out), and the interval after each 800 and 750 ms.
    for (const double off : {200.0, 250.0}) {
        StressWindow w;
        double t = 0.0;
        for (int i = 0; i < 40; ++i) w.beat(t += 1.0, 1000.0, 0.9, true);
        w.beat(t += (1000.0 + off) / 1000.0, 1000.0 + off, 0.9, true);
        w.beat(t += (1000.0 - off) / 1000.0, 1000.0 - off, 0.9, true);
        for (int i = 0; i < 20; ++i) w.beat(t += 1.0, 1000.0, 0.9, true);
        const StressWindow::Reading r = w.reading(t);
        const bool kept = off <= 200.0;
        EXPECT_EQ(r.figures.intervals, kept ? 60u : 58u) << off;
        EXPECT_EQ(r.figures.rmssdMs > 0.0, kept) << off;
        // No difference across the two left out: two runs of 40 - 2 and 20 intervals.
        EXPECT_EQ(r.figures.differences, kept ? 59u : 56u) << off;
    }
}

TEST(StressWindow, APrematureBeatWithin20PercentIsLeftOut) {
    // A rhythm of 800 ms whose intervals differ by a few ms from beat to beat, with one beat
    // 100 ms early and its pause: 12.5 % off, which the 20 % rule keeps, but twenty times what
    // this heart varies from beat to beat. Left out: the early beat's interval, its pause and the
    // interval after (whose jump back belongs to the pause), as the meter flags an ectopic beat.
    StressWindow w;
    double t = 0.0;
    const auto beat = [&](double ibi) { w.beat(t += ibi / 1000.0, ibi, 0.9, true); };
    for (int i = 0; i < 40; ++i) beat(800.0 + 5.0 * std::sin(i));
    beat(700.0);
    beat(900.0);
    for (int i = 0; i < 30; ++i) beat(800.0 + 5.0 * std::sin(i));
    const StressWindow::Reading r = w.reading(t);
    ASSERT_TRUE(r.shown()) << StressWindow::reason(r.withheld);
    EXPECT_EQ(r.beats - r.figures.intervals, 3u);
    EXPECT_LT(r.figures.rmssdMs, 10.0);
}

TEST(StressWindow, AnIntervalsVerdictDoesNotHangOnWhereTheWindowStarts) {
    // A heart swinging 20 ms either way with the breath (a breath every seven beats) with one
    // beat 12.5 % early and its pause: its interval, the pause and the interval after are left
    // out in every window that holds all three, down to the one whose first interval is the early
    // beat's. Each interval is judged against the ones around it, those before the window too:
    // cut off at the window's start, the early interval had no jump into it and was kept.
    StressWindow w;
    double t = 0.0;
    double early = 0.0;
    const auto sinus = [](int i) { return 800.0 + 20.0 * std::sin(0.9 * i); };
    const auto beat = [&](double ibi) { w.beat(t += ibi / 1000.0, ibi, 0.9, true); };
    for (int i = 0; i < 60; ++i) beat(sinus(i));
    beat(700.0);
    early = t;
    beat(900.0);
    beat(800.0);
    for (int i = 0; i < 80; ++i) {
        // Readings every 0.1 s until the next beat, while the early interval is in the window.
        const double next = sinus(i);
        for (double now = t; now < t + next / 1000.0 && now < early + StressWindow::windowS; now += 0.1) {
            const StressWindow::Reading r = w.reading(now);
            ASSERT_TRUE(r.shown()) << StressWindow::reason(r.withheld);
            EXPECT_EQ(r.beats - r.figures.intervals, 3u)
                << "the window starting " << now - 60.0 - early << " s after it";
        }
        beat(next);
    }
}

}  // namespace
