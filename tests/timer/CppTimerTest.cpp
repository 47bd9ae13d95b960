#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/CountingTimer.h"
#include "tests/support/WaitUntil.h"
#include "timer/CppTimer.h"

using namespace std::chrono_literals;

namespace {

// Sleeps through the ticks' interruptions until the time is up.
void sleepFor(std::chrono::milliseconds length) {
    std::this_thread::sleep_for(length);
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
    EXPECT_TRUE(waitUntil([&] { return timer.ticks.load() >= 1; }));
}

INSTANTIATE_TEST_SUITE_P(Periods, TimerPeriod,
                         ::testing::Values(PeriodCase{10000, 0, 10000}, PeriodCase{5000000, 0, 5000000},
                                           PeriodCase{2147483647L, 2, 147483647}),
                         [](const auto &info) { return std::to_string(info.param.nanosecs) + "ns"; });

TEST(Timer, PeriodZeroGivesOneTick) {
    CountingTimer timer;
    timer.start(0);
    ASSERT_TRUE(waitUntil([&] { return timer.ticks.load() >= 1; }));
    sleepFor(200ms);
    EXPECT_EQ(timer.ticks.load(), 1);
}

TEST(Timer, NegativePeriodThrowsAndKeepsTheTimerAsItWas) {
    CountingTimer idle;
    EXPECT_EQ(thrownText([&] { idle.start(-1); }), "Could not start timer");
    CountingTimer running;
    running.start(1000000);
    ASSERT_TRUE(waitUntil([&] { return running.ticks.load() >= 3; }));
    EXPECT_EQ(thrownText([&] { running.start(-1); }), "Could not start timer");
    int before = running.ticks.load();
    EXPECT_TRUE(waitUntil([&] { return running.ticks.load() >= before + 10; }));
    sleepFor(50ms);
    EXPECT_EQ(idle.ticks.load(), 0);
}

TEST(Timer, RestartReplacesThePeriod) {
    CountingTimer timer;
    timer.start(1000000);
    ASSERT_TRUE(waitUntil([&] { return timer.ticks.load() >= 5; }));
    // The single tick of the new setting, and any of the old still on its way, are held until
    // the timer is disarmed, then let in at once: however late the machine delivers them, no
    // tick counted after that can be one of them.
    sigset_t timerSignal, old;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, SIGRTMIN);
    pthread_sigmask(SIG_BLOCK, &timerSignal, &old);
    timer.start(0);
    const bool expired = waitUntil([&] {
        const itimerspec now = timer.armed();
        return now.it_value.tv_sec == 0 && now.it_value.tv_nsec == 0;
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(expired);
    const int settled = timer.ticks.load();
    sleepFor(200ms);
    EXPECT_EQ(timer.ticks.load(), settled);
}

TEST(Timer, TwoTimersTickAtTheirOwnPeriods) {
    CountingTimer fast, slow;
    auto began = std::chrono::steady_clock::now();
    fast.start(2000000);
    slow.start(20000000);
    sleepFor(1000ms);
    fast.stop();
    slow.stop();
    double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    // Nominally one period each 2 ms and each 20 ms. Periods, not ticks: a loaded machine that
    // runs the process seldom merges a fast timer's expiries, and the ticks alone would not
    // tell the two apart.
    EXPECT_GE(slow.periodsCounted.load(), 20);
    EXPECT_LE(slow.periodsCounted.load(), elapsedMs / 20 + 2);
    EXPECT_GT(fast.periodsCounted.load(), 4 * slow.periodsCounted.load());
}

TEST(Timer, DestroyingOneTimerLeavesTheOthersTicking) {
    CountingTimer survivor;
    survivor.start(2000000);
    {
        CountingTimer doomed;
        doomed.start(2000000);
        sleepFor(50ms);
    }
    const long before = survivor.periodsCounted.load();
    sleepFor(300ms);
    EXPECT_GT(survivor.periodsCounted.load(), before + 20);
}

TEST(Timer, NoTickAfterStop) {
    CountingTimer timer;
    timer.start(100000);
    ASSERT_TRUE(waitUntil([&] { return timer.ticks.load() >= 10; }));
    timer.stop();
    timer.stop();
    int stopped = timer.ticks.load();
    sleepFor(100ms);
    EXPECT_EQ(timer.ticks.load(), stopped);
}

TEST(Timer, LongTickDropsExpiriesAndReportsThem) {
    // 1 ms period; the first three ticks last 40 ms each. Each is followed at
    // once by the next, with no catch-up, and that one says how many periods
    // it stands for.
    CountingTimer timer(40ms, 3);
    auto began = std::chrono::steady_clock::now();
    timer.start(1000000);
    sleepFor(400ms);
    timer.stop();
    double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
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
    sleepFor(100ms);
    EXPECT_EQ(timer.ticks.load(), 0);
}

TEST(Timer, ForgedTimerExpiryWithAStrayPointerIsDropped) {
    // Looks like a timer's expiry, but carries the address of no timer: calling
    // through it would jump through garbage.
    CountingTimer timer;
    alignas(CppTimer) static unsigned char junk[sizeof(CountingTimer)];
    std::memset(junk, 0x01, sizeof junk);
    siginfo_t info{};
    info.si_signo = SIGRTMIN;
    info.si_code = SI_TIMER;
    info.si_value.sival_ptr = junk;
    ASSERT_EQ(syscall(SYS_rt_sigqueueinfo, getpid(), SIGRTMIN, &info), 0) << std::strerror(errno);
    sleepFor(100ms);
    EXPECT_EQ(timer.ticks.load(), 0);
}

TEST(Timer, TickKeepsTheInterruptedErrno) {
    struct ErrnoSpoiler : CountingTimer {
        ~ErrnoSpoiler() override { stop(); }
        void timerEvent() override {
            CountingTimer::timerEvent();
            errno = EIO;
        }
    } timer;
    timer.start(100000);
    errno = 0;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (timer.ticks.load() < 50 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(errno, 0);
    }
    timer.stop();
    EXPECT_GE(timer.ticks.load(), 50);
}

TEST(Timer, DerivedDestructorStopsTicksBeforeItsMembersGo) {
    // A member that takes its time to go: ticks in that window would reach it dead.
    struct SlowMember {
        std::atomic<bool> alive{true};
        ~SlowMember() {
            alive = false;
            auto until = std::chrono::steady_clock::now() + 30ms;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    };
    static std::atomic<int> ticksOnDeadMember{0};
    struct Holder : CppTimer {
        SlowMember member;
        ~Holder() override { stop(); }
        void timerEvent() override {
            if (!member.alive) ticksOnDeadMember.fetch_add(1);
        }
    };
    CountingTimer keeper;  // keeps the handler installed past the holder
    {
        Holder holder;
        holder.start(100000);
        sleepFor(20ms);
    }
    sleepFor(20ms);
    EXPECT_EQ(ticksOnDeadMember.load(), 0);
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
        sleepFor(20ms);
        EXPECT_EQ(doomed->ticks.load(), 0);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sleepFor(20ms);
    EXPECT_EQ(keeper.ticks.load(), 0);
}

// A subclass without `~X() { stop(); }` leaves ticks free to reach its dead members: that is
// caught on the first destruction, started or not, rather than left to a rare race. The armed
// timer's signal is held off: a tick that came between the derived destructor and the base's
// check would call the pure timerEvent() and die of that instead (its first expiry is due at
// once, so no period is long enough to rule it out).
TEST(TimerDeathTest, ASubclassThatForgetsToStopIsCaughtWhenItGoes) {
    struct Forgetful : CppTimer {
        void timerEvent() override {}
    };
    EXPECT_DEATH({ Forgetful idle; }, "CppTimer: a derived destructor did not call stop\\(\\) first");
    EXPECT_DEATH(
        {
            sigset_t timerSignal;
            sigemptyset(&timerSignal);
            sigaddset(&timerSignal, SIGRTMIN);
            pthread_sigmask(SIG_BLOCK, &timerSignal, nullptr);
            Forgetful running;
            running.start(1000000);
        },
        "did not call stop");
}

TEST(Timer, ASubclassConstructorThatThrowsIsLetThrough) {
    struct Refusing : CppTimer {
        Refusing() { throw std::runtime_error("refused"); }
        void timerEvent() override {}
    };
    EXPECT_THROW(Refusing(), std::runtime_error);
}
