#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "CppTimer.h"

using namespace std::chrono_literals;

namespace {

// Counts its ticks; optionally busies itself for a while in each one.
class CountingTimer : public CppTimer {
public:
    // The first `busyTicks` ticks each last `busy`.
    explicit CountingTimer(std::chrono::microseconds busy = 0us, int busyTicks = 0)
        : busyFor(busy), busyLeft(busyTicks) {}
    ~CountingTimer() override { stop(); }

    // Runs in a tick.
    void timerEvent() override {
        int tick = ticks.fetch_add(1);
        if (tick == 1) secondTickPeriods = periodsThisTick();
        periodsCounted.fetch_add(periodsThisTick());
        if (busyLeft > 0) {
            --busyLeft;
            auto until = std::chrono::steady_clock::now() + busyFor;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    }

    const itimerspec &spec() const { return timerSpec; }
    itimerspec armed() const {
        itimerspec now{};
        timer_gettime(timerId, &now);
        return now;
    }
    using CppTimer::stop;

    std::atomic<int> ticks{0};
    std::atomic<long> periodsCounted{0};
    std::atomic<int> secondTickPeriods{0};

private:
    std::chrono::microseconds busyFor;
    int busyLeft;
};

// Sleeps through the ticks' interruptions until the time is up.
void pause(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string thrownText(const std::function<void()> &action) {
    try {
        action();
    } catch (const char *text) {
        return text;
    }
    return "";
}

}  // namespace

struct PeriodCase {
    long nanosecs;
    time_t seconds;
    long nanos;
};

class TimerPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(TimerPeriod, SplitsPeriodAndTicksAtOnce) {
    const auto c = GetParam();
    CountingTimer timer;
    timer.start(c.nanosecs);
    EXPECT_EQ(timer.spec().it_interval.tv_sec, c.seconds);
    EXPECT_EQ(timer.spec().it_interval.tv_nsec, c.nanos);
    EXPECT_EQ(timer.spec().it_value.tv_sec, 0);
    EXPECT_EQ(timer.spec().it_value.tv_nsec, 1);
    EXPECT_EQ(timer.armed().it_interval.tv_sec, c.seconds);
    EXPECT_EQ(timer.armed().it_interval.tv_nsec, c.nanos);
    EXPECT_TRUE(waitUntil([&] { return timer.ticks.load() >= 1; }, 2000ms));
}

INSTANTIATE_TEST_SUITE_P(Periods, TimerPeriod,
                         ::testing::Values(PeriodCase{10000, 0, 10000}, PeriodCase{5000000, 0, 5000000},
                                           PeriodCase{2147483647L, 2, 147483647}));

TEST(Timer, PeriodZeroGivesOneTick) {
    CountingTimer timer;
    timer.start(0);
    ASSERT_TRUE(waitUntil([&] { return timer.ticks.load() >= 1; }));
    pause(200ms);
    EXPECT_EQ(timer.ticks.load(), 1);
}

TEST(Timer, NegativePeriodThrowsAndKeepsTheTimerAsItWas) {
    CountingTimer timer;
    EXPECT_EQ(thrownText([&] { timer.start(-1); }), "Could not start timer");
    pause(50ms);
    EXPECT_EQ(timer.ticks.load(), 0);
}

TEST(Timer, RestartReplacesThePeriod) {
    CountingTimer timer;
    timer.start(1000000);
    ASSERT_TRUE(waitUntil([&] { return timer.ticks.load() >= 5; }));
    timer.start(0);
    pause(20ms);
    int settled = timer.ticks.load();
    pause(200ms);
    EXPECT_EQ(timer.ticks.load(), settled);
}

TEST(Timer, TwoTimersTickAtTheirOwnPeriods) {
    CountingTimer fast, slow;
    fast.start(2000000);
    slow.start(20000000);
    pause(1000ms);
    fast.stop();
    slow.stop();
    // Nominally 500 and 50 ticks; the bounds allow for a loaded machine.
    EXPECT_GE(slow.ticks.load(), 20);
    EXPECT_LE(slow.ticks.load(), 52);
    EXPECT_GT(fast.ticks.load(), 4 * slow.ticks.load());
}

TEST(Timer, DestroyingOneTimerLeavesTheOthersTicking) {
    CountingTimer survivor;
    survivor.start(2000000);
    {
        CountingTimer doomed;
        doomed.start(2000000);
        pause(50ms);
    }
    int before = survivor.ticks.load();
    pause(300ms);
    EXPECT_GT(survivor.ticks.load(), before + 20);
}

TEST(Timer, NoTickAfterStop) {
    CountingTimer timer;
    timer.start(100000);
    ASSERT_TRUE(waitUntil([&] { return timer.ticks.load() >= 10; }));
    timer.stop();
    timer.stop();
    int stopped = timer.ticks.load();
    pause(100ms);
    EXPECT_EQ(timer.ticks.load(), stopped);
}

TEST(Timer, LongTickDropsExpiriesAndReportsThem) {
    // 1 ms period; the first three ticks last 40 ms each. Each is followed at
    // once by the next, with no catch-up, and that one says how many periods
    // it stands for.
    CountingTimer timer(40ms, 3);
    auto began = std::chrono::steady_clock::now();
    timer.start(1000000);
    pause(400ms);
    timer.stop();
    double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GE(timer.secondTickPeriods.load(), 20);
    EXPECT_LE(timer.ticks.load(), elapsedMs - 80);
    // Every period up to the last tick is accounted for, none twice.
    EXPECT_GE(timer.periodsCounted.load(), 0.5 * elapsedMs);
    EXPECT_LE(timer.periodsCounted.load(), elapsedMs + 2);
}

TEST(Timer, ForeignSignalsAreIgnored) {
    CountingTimer timer;  // installs the handler; never started
    int bogus = 0;
    union sigval value;
    value.sival_ptr = &bogus;
    ASSERT_EQ(sigqueue(getpid(), SIGRTMIN, value), 0);
    value.sival_ptr = &timer;  // a live timer's address, but not sent by a timer
    ASSERT_EQ(sigqueue(getpid(), SIGRTMIN, value), 0);
    ASSERT_EQ(kill(getpid(), SIGRTMIN), 0);
    pause(100ms);
    EXPECT_EQ(timer.ticks.load(), 0);
}

TEST(Timer, PendingSignalOfADeletedTimerIsDropped) {
    // Block the signal so expiries stay pending, delete the timer, then let
    // whatever is pending through: nothing may reach the dead object.
    sigset_t rt, old;
    sigemptyset(&rt);
    sigaddset(&rt, SIGRTMIN);
    CountingTimer keeper;  // keeps the handler installed
    sigprocmask(SIG_BLOCK, &rt, &old);
    {
        auto doomed = std::make_unique<CountingTimer>();
        doomed->start(100000);
        pause(20ms);
        EXPECT_EQ(doomed->ticks.load(), 0);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    pause(20ms);
    EXPECT_EQ(keeper.ticks.load(), 0);
}
