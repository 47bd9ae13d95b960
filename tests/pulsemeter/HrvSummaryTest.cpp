/*
 * Feeds hand-computed intervals and beat qualities into HrvSummary and checks the figures it
 * derives. Intervals and beats are counted separately, and the flag passed with an interval
 * decides whether its difference from the one before enters RMSSD. The later tests cover a full
 * buffer and clearing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pulsemeter/HrvSummary.h"

namespace {

TEST(Hrv, SdnnAndRmssdOfKnownIntervals) {
    HrvSummary s;
    // 800, 850, 780, 870: mean 825, SDNN sqrt((625+625+2025+2025)/3); successive
    // differences 50, -70, 90: RMSSD sqrt((2500+4900+8100)/3).
    for (double ms : {800.0, 850.0, 780.0, 870.0}) s.add(ms, true);
    for (double q : {0.9, 0.8, 0.95, 0.75}) s.beat(q);
    const HrvSummary::Figures f = s.figures();
    EXPECT_EQ(f.used, 4u);
    EXPECT_EQ(f.beats, 4u);
    EXPECT_NEAR(f.quality, 0.85, 1e-12);
    EXPECT_TRUE(f.trusted());
    EXPECT_NEAR(f.sdnnMs, std::sqrt(5300.0 / 3.0), 1e-9);
    EXPECT_NEAR(f.rmssdMs, std::sqrt(15500.0 / 3.0), 1e-9);
}

TEST(Hrv, DifferencesOnlyBetweenIntervalsThatFollowEachOther) {
    HrvSummary s;
    s.add(800.0, true);   // first of the period: no predecessor here
    s.add(900.0, true);   // difference 100
    s.add(700.0, false);  // a left-out interval came before it: no difference
    s.add(760.0, true);   // difference 60
    EXPECT_NEAR(s.figures().rmssdMs, std::sqrt((10000.0 + 3600.0) / 2.0), 1e-9);
}

TEST(Hrv, EmptyAfterClearAndFullStopsCounting) {
    HrvSummary s;
    // The five intervals beyond capacity are dropped without an error, and used stays at capacity.
    for (std::size_t i = 0; i < HrvSummary::capacity + 5; ++i) s.add(1000.0, true);
    EXPECT_EQ(s.figures().used, HrvSummary::capacity);
    EXPECT_EQ(s.figures().sdnnMs, 0.0);
    s.beat(0.5);
    EXPECT_FALSE(s.figures().trusted());
    s.clear();
    EXPECT_EQ(s.figures().used, 0u);
    EXPECT_EQ(s.figures().beats, 0u);
    EXPECT_EQ(s.figures().quality, 0.0);
    // Marked as following another interval, but clear() took that one away, so there is no
    // difference to average and RMSSD stays 0.
    s.add(900.0, true);
    EXPECT_EQ(s.figures().rmssdMs, 0.0);
}

}  // namespace
