// Every shared recording through the code the program runs, on a stepped clock, in seconds for
// all of them: the simulated chip behind the I2C layer, the fingertip set-up, the sampling tick
// with its conversion clock, the meter. Held to today's figures beat by beat (against the ECG's
// R-peaks or the chest strap's beats) and in its rate figures, on a chip at its nominal pace, on
// one 3 % slow that wanders, and on one 5 % off either way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/pulsemeter/SteppedReplay.h"
#include "tests/pulsemeter/yardstick/Yardstick.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Bound {
    const char *recording;
    double sensitivity, predictivity;      // at least
    double intervalErrorMs, rmssdErrorMs;  // at most
    double coverage;                       // at least
    double ratesWithin5;                   // of the beat figures within 5 bpm of the reference, at least
};

// The worst of the chips, about a beat below on the short recordings.
const Bound bounds[] = {
    {"BIDMC 01", 0.998, 0.995, 6.9, 7.0, 0.995, 0.98},
    {"BIDMC 02", 0.985, 0.985, 7.0, 13.8, 0.993, 0.98},
    {"BIDMC 03", 0.965, 0.975, 4.5, 21.0, 0.970, 0.92},
    {"BIDMC 04", 0.940, 0.985, 5.0, 13.5, 0.940, 0.97},
    {"Welltory 01", 0.930, 0.930, 47.5, 57.0, 0.910, 0.94},
    {"Welltory 02", 0.950, 0.990, 11.5, 12.5, 0.930, 0.96},
    // Its first beats, held back until the rhythm was known and now reported, have the rate of their
    // own one or two intervals: two of them, while the camera's light settles, are 8-12 bpm off.
    {"Welltory 03", 0.975, 0.990, 9.2, 10.0, 0.920, 0.975},
    {"Welltory 04", 0.990, 0.990, 5.5, 5.0, 0.920, 0.98},
    {"Welltory 05", 0.990, 0.975, 5.0, 5.0, 0.970, 0.98},
    {"Welltory 06", 0.990, 0.975, 5.5, 2.5, 0.970, 0.98},
    // Its beats before 23 s, held back until the rhythm was known and now reported, are where the
    // rate changes within a breath: their intervals are timed the least well of the recording's.
    // A movement at 13.7 s hides the beats to 16 s, when the heart is at its quickest; the rate
    // after that silence is its own intervals', but the strap's over ten beats reaches back over
    // the hidden ones, 5-6 bpm above for three beats.
    {"Welltory 07", 0.955, 0.980, 13.7, 13.2, 0.880, 0.950},
    {"Welltory 08", 0.950, 0.990, 11.8, 5.0, 0.910, 0.98},
};

struct Rates {
    double median = 0.0, reference = 0.0;
    double within5 = 0.0;  // share of the figures
};

// Each beat figure against the reference's rate over the ten beats up to it, the reference put on
// the meter's clock (a chest strap keeps its own; the ECG's R wave comes before the pulse).
Rates ratesOf(const yardstick::Recording &r, const std::vector<stepped::Conversion> &conversions) {
    RecordedReport report;
    PulseMeter meter(1000.0 / 25.0, report);
    feed(meter, report, conversions);
    std::vector<double> times;
    for (const BeatInfo &b : report.beats) times.push_back(b.timeS);
    const std::vector<double> aligned = recordings::alignedTo(times, r.reference);
    std::vector<double> rates, refs;
    std::size_t within = 0;
    for (const BeatInfo &b : report.beats) {
        const double ref = recordings::rateOverTenBeats(aligned, b.timeS);
        if (std::isnan(ref)) continue;
        rates.push_back(b.bpm);
        refs.push_back(ref);
        if (std::fabs(b.bpm - ref) <= 5.0) ++within;
    }
    Rates out;
    out.median = recordings::median(rates);
    out.reference = recordings::median(refs);
    out.within5 = rates.empty() ? 0.0 : static_cast<double>(within) / static_cast<double>(rates.size());
    return out;
}

// The chip's own clock, as LUMIRO_SIM sets it.
struct Chip {
    const char *name;
    const char *settings;
};
const Chip chips[] = {{"Nominal", ""},
                      {"Slow3PercentWandering", ",clock=1.03,wander=0.01"},
                      {"Fast5Percent", ",clock=0.95"},
                      {"Slow5Percent", ",clock=1.05"}};

void PrintTo(const Chip &c, std::ostream *os) {
    *os << c.name;
}

class Replay : public ::testing::TestWithParam<Chip> {};

TEST_P(Replay, EveryRecordingKeepsItsFigures) {
    ScratchDir dir;
    const std::string chip = GetParam().settings;
    std::size_t failedReads = 0;
    const std::vector<yardstick::Recording> recordings =
        yardstick::sharedRecordings(dir.path(), [&](const std::string &trace, double seconds) {
            stepped::Replay replay = stepped::replay(trace, seconds, ",noise=1" + chip);
            EXPECT_EQ(replay.fault, "") << trace;
            EXPECT_EQ(replay.sampleRate, 40.0) << trace;
            failedReads += replay.failedReads();
            return replay.conversions;
        });
    EXPECT_EQ(failedReads, 0u);
    ASSERT_EQ(recordings.size(), std::size(bounds));
    std::vector<yardstick::Row> rows;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const yardstick::Recording &r = recordings[i];
        const Bound &b = bounds[i];
        SCOPED_TRACE(b.recording);
        ASSERT_EQ(r.name, b.recording);
        // 40 conversions a second at the chip's nominal pace, 38 on one 5 % slow.
        ASSERT_GE(static_cast<double>(r.conversions.size()), 37.5 * (r.seconds - 1.0));
        rows.push_back(yardstick::score(r));
        const yardstick::Figures &f = rows.back().meter;
        const Rates rates = ratesOf(r, r.conversions);
        std::printf("%s: median %.1f bpm against %.1f, %.1f %% of the figures within 5 bpm\n", b.recording,
                    rates.median, rates.reference, 100.0 * rates.within5);
        EXPECT_GE(f.sensitivity, b.sensitivity);
        EXPECT_GE(f.predictivity, b.predictivity);
        EXPECT_LE(f.intervalErrorMs, b.intervalErrorMs);
        EXPECT_LE(f.rmssdErrorMs, b.rmssdErrorMs);
        EXPECT_GE(f.coverage, b.coverage);
        EXPECT_NEAR(rates.median, rates.reference, 5.0);
        EXPECT_GE(rates.within5, b.ratesWithin5);
    }
    std::printf("chip \"%s\":\n%s", chip.c_str(), yardstick::table(rows).c_str());
}

INSTANTIATE_TEST_SUITE_P(Chips, Replay, ::testing::ValuesIn(chips),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
