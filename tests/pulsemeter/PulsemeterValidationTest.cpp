// One shared recording replayed in real time through the simulated sensor into the real
// pulsemeter, on its POSIX timer, on a chip whose clock runs 3 % slow and wanders: the median beat
// figure within 5 bpm of the chest strap's, and at least 90 % of the figures too. Every recording
// is replayed through the same code on a stepped clock, in seconds, by pulsemeter_replay_test;
// this one shows the timer's path gives the same (CTest label "validation").
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/PulseLine.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

const std::string program = std::string(LUMIRO_BIN_DIR) + "/pulsemeter";

struct Figures {
    std::vector<double> beatTimes;
    std::size_t beats = 0;
    double median = 0.0;
    double reference = 0.0;
    double withinPercent = 0.0;
};

// Replays a trace through the meter and rates every beat figure against the reference rate at
// its time: reference(beat times) gives the rate at a time, as the reference sees it.
template <class Reference>
Figures replay(const std::string &name, const std::string &tracePath, const ScratchDir &dir,
               Reference reference, const std::string &chip = "") {
    const recordings::Trace trace = recordings::load(tracePath);
    const double seconds = std::floor(static_cast<double>(trace.lux.size()) / trace.rate);
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "trace=" + tracePath + ",rate=125" + chip}},
                       {"--seconds", std::to_string(static_cast<int>(seconds))});
    EXPECT_EQ(meter.waitExit(std::chrono::seconds(static_cast<long>(seconds) + 60)), 0) << meter.err();

    Figures f;
    std::vector<double> rates;
    using protocol::PulseLine;
    for (const std::string &line : meter.outLines()) {
        const PulseLine p = PulseLine::parse(line);
        if (p.kind != PulseLine::Kind::beat) continue;
        f.beatTimes.push_back(p.timeS);
        rates.push_back(p.bpm);
    }
    const auto ref = reference(f.beatTimes);
    std::vector<double> refs;
    std::size_t within = 0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        refs.push_back(ref(f.beatTimes[i]));
        if (std::fabs(rates[i] - refs.back()) <= 5.0) ++within;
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

void welltory(int subject, const std::string &chip) {
    ScratchDir dir;
    const std::string trace = dir.file("welltory.txt");
    ASSERT_TRUE(recordings::convert("welltory", recordings::welltoryPpg(subject), trace));
    const double mean = recordings::welltoryMeanRate(subject);
    ASSERT_FALSE(std::isnan(mean));
    // The rate swings by more than 5 bpm within a minute: each figure against the chest strap's
    // rate over the same ten beats, the strap's beats put on the meter's clock.
    const std::vector<double> strap = recordings::welltoryStrapBeats(subject);
    const Figures f = replay(
        "welltory0" + std::to_string(subject), trace, dir,
        [&strap, mean](const std::vector<double> &beats) {
            return [aligned = recordings::alignedTo(beats, strap), mean](double t) {
                const double r = recordings::rateOverTenBeats(aligned, t);
                return std::isnan(r) ? mean : r;
            };
        },
        chip);
    expectAccurate(f, 70.0, f.reference);
    EXPECT_NEAR(f.median, mean, 5.0);
}

TEST(Validation, Welltory03) {
    welltory(3, ",clock=1.03,wander=0.01");
}

}  // namespace
