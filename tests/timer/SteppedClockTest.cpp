// The stepped clock: time stands still but for the stepper and the sleepers, and the real clock
// is back once it goes.
#include <gtest/gtest.h>

#include <cstdint>

#include "timer/MonotonicClock.h"
#include "timer/SteppedClock.h"

TEST(SteppedClock, MovesOnlyWhenSteppedOrSleptAndNeverBack) {
    SteppedClock clock(5000);
    EXPECT_EQ(monotonic::nowNs(), 5000);
    EXPECT_EQ(monotonic::nowNs(), 5000);
    clock.advanceTo(7000);
    EXPECT_EQ(monotonic::nowNs(), 7000);
    // A sleep returns at once, at its deadline; one to a time gone by changes nothing.
    monotonic::sleepUntilNs(9000);
    EXPECT_EQ(clock.nowNs(), 9000);
    monotonic::sleepUntilNs(8000);
    clock.advanceTo(8500);
    EXPECT_EQ(monotonic::nowNs(), 9000);
}

TEST(SteppedClock, TheRealClockRunsAgainOnceItGoes) {
    const int64_t before = monotonic::nowNs();
    { SteppedClock clock(1); }
    const int64_t after = monotonic::nowNs();
    EXPECT_GE(after, before);
    EXPECT_GT(after, 1);
}
