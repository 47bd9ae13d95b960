// The shared fingertip recordings replayed in real time through the simulated
// sensor into the real pulsemeter, against the rates their references give:
// the median beat figure within 5 bpm, and at least 90 % of the figures too.
// Each recording is its own CTest test (label "validation"), so they run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Recordings.h"
#include "ScratchDir.h"

namespace {

const std::string program = std::string(LUMIRO_BIN_DIR) + "/pulsemeter";

struct Figures {
    std::size_t beats = 0;
    double median = 0.0;
    double reference = 0.0;
    double withinPercent = 0.0;
};

// Replays a trace through the meter and rates every beat figure against ref(time).
template <class Reference>
Figures replay(const std::string &name, const std::string &tracePath, const ScratchDir &dir, Reference ref) {
    const recordings::Trace trace = recordings::load(tracePath);
    const double seconds = std::floor(static_cast<double>(trace.lux.size()) / trace.rate);
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "trace=" + tracePath + ",rate=125"}},
                       {"--seconds", std::to_string(static_cast<int>(seconds))});
    EXPECT_EQ(meter.waitExit(std::chrono::seconds(static_cast<long>(seconds) + 60)), 0) << meter.err();

    Figures f;
    std::vector<double> rates;
    std::vector<double> refs;
    std::size_t within = 0;
    for (const std::string &line : meter.outLines()) {
        double t = 0.0;
        long ibi = 0;
        long bpm = 0;
        if (std::sscanf(line.c_str(), "beat %lf ibi %ld bpm %ld", &t, &ibi, &bpm) != 3) continue;
        const double r = ref(t);
        rates.push_back(static_cast<double>(bpm));
        refs.push_back(r);
        if (std::fabs(static_cast<double>(bpm) - r) <= 5.0) ++within;
    }
    f.beats = rates.size();
    f.median = recordings::median(rates);
    f.reference = recordings::median(refs);
    f.withinPercent =
        rates.empty() ? 0.0 : 100.0 * static_cast<double>(within) / static_cast<double>(rates.size());
    std::printf("%s: %zu beats in %.0f s, median %.1f bpm against %.1f, %.1f %% of beats within 5 bpm\n",
                name.c_str(), f.beats, seconds, f.median, f.reference, f.withinPercent);
    return f;
}

void expectAccurate(const Figures &f, double seconds, double bpm) {
    EXPECT_GE(static_cast<double>(f.beats), 0.5 * seconds * bpm / 60.0) << "too few beats reported";
    EXPECT_NEAR(f.median, f.reference, 5.0);
    EXPECT_GE(f.withinPercent, 90.0);
}

// BIDMC record 01 whole (8 min): the HR of the Numerics file at the second of the beat.
TEST(Validation, Bidmc01) {
    ScratchDir dir;
    const std::string trace = dir.file("bidmc01.txt");
    ASSERT_TRUE(recordings::convert("bidmc", recordings::bidmcSignals(), trace));
    const std::vector<double> hr = recordings::bidmcHeartRate();
    ASSERT_FALSE(hr.empty());
    const Figures f = replay("bidmc01", trace, dir, [&hr](double t) {
        const auto s = static_cast<std::size_t>(t);
        return s < hr.size() ? hr[s] : hr.back();
    });
    expectAccurate(f, 480.0, f.reference);
}

void welltory(int subject) {
    ScratchDir dir;
    const std::string trace = dir.file("welltory.txt");
    ASSERT_TRUE(recordings::convert("welltory", recordings::welltoryPpg(subject), trace));
    const double mean = recordings::welltoryMeanRate(subject);
    ASSERT_FALSE(std::isnan(mean));
    const Figures f =
        replay("welltory0" + std::to_string(subject), trace, dir, [mean](double) { return mean; });
    expectAccurate(f, 70.0, mean);
}

TEST(Validation, Welltory01) {
    welltory(1);
}
TEST(Validation, Welltory02) {
    welltory(2);
}
TEST(Validation, Welltory03) {
    welltory(3);
}

}  // namespace
