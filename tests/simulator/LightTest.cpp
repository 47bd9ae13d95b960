/*
 * Checks two sources of light as functions of time: a computed fingertip pulse and a trace of lux
 * values read from a text file. The pulse's shape is found by scanning one beat, and the peak's
 * phase is then used to predict the light in lux. The trace tests write small files in a scratch
 * directory, or take /dev/zero for a line without an end, so parsing, playback and the wording of
 * faults are tested through the constructor and lux.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "simulator/FingertipLight.h"
#include "simulator/TraceLight.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

TEST(FingertipLight, OneSystolicPeakAndASmallerDiastolicWavePerBeat) {
    const FingertipLight light(1000.0, 72.0, 0.02);
    // p over one beat: its maximum is 1, and after it falls there is a second, smaller rise.
    double peak = 0.0, peakPhase = 0.0;
    int localMaxima = 0;
    double smallerMax = 0.0;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        // Adding n before the remainder makes phase 0 follow phase 0.999, so a maximum at the
        // beat's edge is still seen.
        const double prev = light.pulse((i - 1 + n) % n / double(n));
        const double p = light.pulse(i / double(n));
        const double next = light.pulse((i + 1) % n / double(n));
        if (p > peak) {
            peak = p;
            peakPhase = i / double(n);
        }
        if (p > prev && p > next) {
            ++localMaxima;
            // The main peak reaches 1, so a maximum below 0.99 can only be the second wave.
            if (p < 0.99) smallerMax = p;
        }
    }
    EXPECT_NEAR(peak, 1.0, 1e-9);
    EXPECT_EQ(localMaxima, 2);
    EXPECT_GT(smallerMax, 0.1);
    EXPECT_LT(smallerMax, 0.8);

    // Light dips by depth at the peak, repeats every beat, and never exceeds the steady level.
    const double beat = 60.0 / 72.0;
    const double tPeak = 3 * beat + peakPhase * beat;
    // At the peak p is 1, so the light is 1000 * (1 - 0.02) = 980 lux, here three beats on.
    EXPECT_NEAR(light.lux(tPeak), 980.0, 1e-6);
    for (double t = 0.0; t < 2.0; t += 0.013) {
        EXPECT_NEAR(light.lux(t), light.lux(t + beat), 1e-6);
        EXPECT_LE(light.lux(t), 1000.0);
        EXPECT_GE(light.lux(t), 980.0 - 1e-9);
    }
}

TEST(FingertipLight, NoDepthIsSteadyLight) {
    const FingertipLight light(1843.2, 72.0, 0.0);
    for (double t : {0.0, 0.1, 0.37, 5.0}) EXPECT_EQ(light.lux(t), 1843.2);
}

class TraceLightTest : public ::testing::Test {
protected:
    std::string write(const std::string &text) {
        std::string path = dir.file("trace.txt");
        writeFile(path, text);
        return path;
    }
    ScratchDir dir;
};

TEST_F(TraceLightTest, HoldsEachSampleForItsPeriodAndLoops) {
    // At 4 samples a second each value holds 0.25 s and the three loop every 0.75 s: 1.1 s is 0.35
    // s into the second loop, so 20.5. Notes, blank lines, spaces and carriage returns add no
    // sample.
    const TraceLight light(write("# lux at 4 samples/s\n10\n\n  20.5 \n# a note\r\n30\r\n"), 4.0);
    EXPECT_EQ(light.samples(), (std::vector<double>{10.0, 20.5, 30.0}));
    struct {
        double t, lux;
    } const cases[] = {{0.0, 10}, {0.2, 10}, {0.25, 20.5}, {0.6, 30}, {0.75, 10}, {1.1, 20.5}, {300.6, 30}};
    for (const auto &c : cases) EXPECT_EQ(light.lux(c.t), c.lux) << "t = " << c.t;
}

// Notes and blank lines alone leave no samples, which is a fault too, and a line must hold one
// number, so "12 13" is refused whole.
TEST_F(TraceLightTest, FaultsNameTheFileAndLine) {
    struct {
        std::string text;
        std::string named;
    } const cases[] = {{"10\nabc\n", "line 2: 'abc'"},
                       {"5\n-1\n", "line 2"},
                       {"# only notes\n\n", "no light levels"},
                       {"12 13\n", "line 1"},
                       {"5\n1e7\n", "line 2: '1e7' is not a light level in lux (0 to 1000000)"},
                       {"5\n" + std::string(5000, '7') + "\n", "line 2: longer than 4096 characters"}};
    for (const auto &c : cases) {
        const std::string path = write(c.text);
        try {
            TraceLight light(path, 125.0);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(TraceLight(dir.file("missing.txt"), 125.0), std::invalid_argument);
}

// A trace that never ends its line is refused at the cap, never buffered whole.
TEST_F(TraceLightTest, AnEndlessLineIsRefused) {
    try {
        TraceLight light("/dev/zero", 125.0);
        ADD_FAILURE() << "/dev/zero was accepted";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "trace /dev/zero line 1: longer than 4096 characters");
    }
}

}  // namespace
