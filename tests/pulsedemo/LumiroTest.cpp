#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "pulsedemo/Lumiro.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScratchDir.h"
#include "veml6030/Veml6030.h"

namespace {

using namespace std::chrono_literals;
using pulsedemo::Lumiro;

std::string text(const Lumiro::Line &line) {
    return std::string(line.view());
}

TEST(LumiroSample, FilterOutputsBecomeCountsRectifiedAndSaturated) {
    const struct {
        double filtered;
        uint16_t sample;
    } cases[] = {
        {-3.7, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {0.0, 0},
        {0.999, 0},
        {12.9, 12},
        {65534.99, 65534},
        {65535.9, 65535},
        {65536.2, 65535},
        {70000.0, 65535},
        {5e9, 65535},
        {std::numeric_limits<double>::infinity(), 65535},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(veml::toCount(c.filtered), c.sample) << c.filtered;
    }
}

TEST(LumiroLines, ConsoleAndFileLinesAreTheSystemsFormat) {
    const float resolution = Lumiro::GetResolution(0.125f, 800.0f);  // 0.0576 lux a count
    EXPECT_EQ(text(Lumiro::tickLine(0, 500, 500 * resolution)), "0   500   28.8\n");
    EXPECT_EQ(text(Lumiro::whiteLine(500)), "500 \n");
    // Six significant digits, trailing zeros dropped, as a stream prints a float by default.
    EXPECT_EQ(text(Lumiro::tickLine(65535, 65535, 65535 * 1.8432f)), "65535   65535   120794\n");
    EXPECT_EQ(text(Lumiro::tickLine(7, 1, 1 * 0.0036f)), "7   1   0.0036\n");
    EXPECT_EQ(text(Lumiro::tickLine(0, 0, 0.0f)), "0   0   0\n");
    // Rounded to six digits, and the exponent form at both ends, as printf's %g gives them.
    EXPECT_EQ(text(Lumiro::tickLine(1, 2, 0.123456789f)), "1   2   0.123457\n");
    EXPECT_EQ(text(Lumiro::tickLine(1, 2, 999999.5f)), "1   2   1e+06\n");
    EXPECT_EQ(text(Lumiro::tickLine(1, 2, 1234567.0f)), "1   2   1.23457e+06\n");
    EXPECT_EQ(text(Lumiro::tickLine(65535, 65535, 0.00001f)), "65535   65535   1e-05\n");
    EXPECT_EQ(text(Lumiro::tickLine(65535, 65535, -3.4028235e38f)), "65535   65535   -3.40282e+38\n");
    EXPECT_EQ(text(Lumiro::bpmLine(72)), "BPM: 72\n");
}

// The beat step on an object whose timer never runs; the tests set what a tick would.
class LumiroBeat : public ::testing::Test {
protected:
    // Runs n beat steps at the given level and returns what they printed.
    std::string steps(int n, float level) {
        OutputCapture capture;
        lumiro.alsLux = level;
        for (int i = 0; i < n; ++i) lumiro.bpm();
        return capture.text();
    }
    // Runs n beat steps in the dark, then one candidate; returns what they printed.
    std::string candidateAfter(int n) {
        std::string printed = steps(n, 0.0f);
        return printed + steps(1, bright);
    }

    Lumiro lumiro;
    static constexpr float bright = 5.0f;  // lux, a candidate at any count
};

TEST_F(LumiroBeat, OneStepAcceptsDropsOrRestarts) {
    const float resolution = 0.0036f;
    const struct {
        const char *what;
        float tickCount;
        float alsLux;
        int periods;
        float countAfter;
        const char *printed;
        int lastBpm;
    } cases[] = {
        {"filtered count 0 is no candidate", 50000, 0 * resolution, 1, 50001, "", -1},
        {"filtered count 1 is a candidate", 50000, 1 * resolution, 1, 0, "BPM: 120\n", 120},
        {"NaN is no candidate", 50000, std::nanf(""), 1, 50001, "", -1},
        {"no figure right after a beat", 0, bright, 1, 1, "", -1},
        {"35,088 ticks give 170", 35088, bright, 1, 0, "BPM: 170\n", 170},
        {"35,087 ticks give 171, dropped", 35087, bright, 1, 35088, "", -1},
        {"120,000 ticks give 50", 120000, bright, 1, 0, "BPM: 50\n", 50},
        {"120,001 ticks give 49: the interval restarts", 120001, bright, 1, 0, "", -1},
        {"a late tick counts the periods it stands for", 1000, 0.0f, 25, 1025, "", -1},
        {"a late candidate too, when its figure is too high", 1000, bright, 25, 1025, "", -1},
        {"a late candidate's dropped periods close the interval: 35,088 give 170", 35000, bright, 89, 0,
         "BPM: 170\n", 170},
        {"35,000 and 87 dropped periods give 171, dropped", 35000, bright, 88, 35088, "", -1},
        {"119,990 and 11 dropped periods give 49: the interval restarts", 119990, bright, 12, 0, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lumiro.tickCount = c.tickCount;
        lumiro.tickPeriods = c.periods;
        lumiro.lastBpm = -1;
        EXPECT_EQ(steps(1, c.alsLux), c.printed);
        EXPECT_EQ(lumiro.tickCount, c.countAfter);
        EXPECT_EQ(lumiro.lastBpm, c.lastBpm);
    }
}

TEST_F(LumiroBeat, CandidateOnEveryTickGivesABeatEvery35089Ticks) {
    EXPECT_EQ(steps(35088, bright), "");
    EXPECT_EQ(lumiro.tickCount, 35088.0f);
    EXPECT_EQ(steps(1, bright), "BPM: 170\n");
    EXPECT_EQ(lumiro.tickCount, 0.0f);
    EXPECT_EQ(steps(1, bright), "");
    EXPECT_EQ(lumiro.tickCount, 1.0f);
    EXPECT_EQ(steps(35088, bright), "BPM: 170\n");
}

TEST_F(LumiroBeat, PulseIsFoundAgainAfterTheFingertipWasLifted) {
    // 0.6 s beats, then 3 s without a pulse, then the pulse again.
    EXPECT_EQ(candidateAfter(60000), "BPM: 100\n");
    EXPECT_EQ(candidateAfter(300000), "");
    EXPECT_EQ(lumiro.tickCount, 0.0f);
    EXPECT_EQ(candidateAfter(60000), "BPM: 100\n");
    EXPECT_EQ(candidateAfter(60000), "BPM: 100\n");
}

TEST_F(LumiroBeat, RateHoldsWhenTicksStandForSeveralPeriods) {
    // Ticks running late, each standing for 4 periods of 10 µs: the 20,000th after a beat
    // comes 0.8 s after it.
    lumiro.tickPeriods = 4;
    for (int beat = 0; beat < 3; ++beat) {
        EXPECT_EQ(candidateAfter(19999), "BPM: 75\n") << beat;
    }
}

// Real ticks on the simulated chip, in a scratch folder that receives "white.txt".
class LumiroTick : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    }
    void TearDown() override {
        lumiro.reset();
        unsetenv("LUMIRO_SIM");
        ASSERT_EQ(chdir(previous), 0);
    }

    // A fresh object on the given light, brought up as the entry does; its trace lines are kept
    // out of the test's output.
    void startUp(const char *sim) {
        setenv("LUMIRO_SIM", sim, 1);
        lumiro = std::make_unique<Lumiro>();
        OutputCapture traces;
        lumiro->initVEML(0x48);
        lumiro->powerSaving(0);
        lumiro->AutoRange();
    }
    // Runs n ticks by hand and returns what they printed.
    std::string ticks(int n) {
        OutputCapture console;
        for (int i = 0; i < n; ++i) lumiro->timerEvent();
        return console.text();
    }

    ScratchDir scratch;
    char previous[4096] = "";
    std::unique_ptr<Lumiro> lumiro;
};

TEST_F(LumiroTick, EachChannelHasItsOwnFilterAndEveryTickWritesBothLines) {
    writeFile("white.txt", "left from an earlier run\n");
    startUp("lux=1000,depth=0,white=1.2");
    ASSERT_FLOAT_EQ(lumiro->resolution, 1.8432f);
    EXPECT_EQ(readFile("white.txt"), "");

    // 80 ms of a steady light switched on: the band-pass step response is near its peak.
    const auto lines = splitLines(ticks(8000));
    const auto whiteLines = splitLines(readFile("white.txt"));
    ASSERT_EQ(lines.size(), 8000u);
    ASSERT_EQ(whiteLines.size(), 8000u);
    for (std::size_t i = 0; i < lines.size(); i += 997) {
        unsigned als = 0, white = 0;
        char lux[32] = "";
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%u   %u   %31s", &als, &white, lux), 3) << lines[i];
        EXPECT_EQ(text(Lumiro::tickLine(als, white, white * 1.8432f)), lines[i] + "\n");
        EXPECT_EQ(whiteLines[i], std::to_string(white) + " ");
    }
    // The white channel carries 1.2 times the ambient light. Through one filter each, its
    // filtered count keeps that ratio; through one shared filter both would come out alike.
    unsigned als = 0, white = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "%u   %u", &als, &white), 2);
    ASSERT_GT(als, 20u) << lines.back();
    EXPECT_NEAR(static_cast<double>(white) / als, 1.2, 0.06) << lines.back();
}

TEST_F(LumiroTick, ABeatIsPrintedJustBeforeItsTickLine) {
    // Both run 80 ms of ticks, then one tick with an interval ready for 170 bpm.
    const struct {
        const char *sim;
        const char *beat;
        float countAfter;
    } cases[] = {
        {"lux=0", "", 35089.0f},                   // dark: never a candidate
        {"lux=1000,depth=0", "BPM: 170\n", 0.0f},  // the band-pass output of a light switched on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sim);
        startUp(c.sim);
        EXPECT_EQ(ticks(8000).find("BPM:"), std::string::npos);
        lumiro->tickCount = 35088.0f;
        const std::string printed = ticks(1);
        EXPECT_EQ(printed, c.beat + text(Lumiro::tickLine(lumiro->als, lumiro->white, lumiro->whiteLux)));
        EXPECT_EQ(lumiro->tickCount, c.countAfter);
    }
}

// The real timer, with its signal held back for 100 ms: the expiries in between are dropped,
// and the one tick delivered after them must count their periods. A 1 ms period, as ticks run
// back to back at 10 µs once one outlasts the period, and this thread would never run again.
TEST_F(LumiroTick, PeriodsDroppedWhileTicksCannotRunAreCounted) {
    startUp("lux=0");  // no beat candidate, so tickCount only grows
    sigset_t tickSignal;
    sigemptyset(&tickSignal);
    sigaddset(&tickSignal, SIGRTMIN);

    OutputCapture console;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &tickSignal, nullptr), 0);
    lumiro->start(1000000);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &tickSignal, nullptr), 0);  // the held tick runs now
    std::this_thread::sleep_for(5ms);                                  // and a few more
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &tickSignal, nullptr), 0);
    const float counted = lumiro->tickCount;
    lumiro.reset();  // the timer goes with the object, and with it a tick still pending
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &tickSignal, nullptr), 0);

    // Each delivered tick counts at least its own period; the ~99 dropped ones show as the excess.
    const auto delivered = static_cast<float>(splitLines(console.text()).size());
    ASSERT_GE(delivered, 1.0f);
    EXPECT_GE(counted - delivered, 80.0f) << delivered << " ticks ran, " << counted << " periods counted";
}

}  // namespace
