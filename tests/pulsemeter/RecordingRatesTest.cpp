// The real recordings, converted by our script and replayed through the simulated chip, the
// fingertip set-up and the sampling tick on a stepped clock into the meter: minutes of pulse in a
// moment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/pulsemeter/SteppedReplay.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Recording {
    const char *name;
    int welltorySubject;  // 0 for BIDMC record 01
    double share;         // of the light taken by the pulse; the drift keeps its scale next to it
};

void PrintTo(const Recording &r, std::ostream *os) {
    *os << r.name;
}

class RecordingsThroughTheChip : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordingsThroughTheChip, MedianAndBeatRatesMatchTheReference) {
    const Recording &r = GetParam();
    ScratchDir dir;
    const std::string trace = dir.file("trace.txt");
    const bool bidmc = r.welltorySubject == 0;
    const std::string share = "--pulse-share " + std::to_string(r.share);
    ASSERT_TRUE(
        bidmc ? recordings::convert("bidmc", recordings::bidmcSignals(), trace, share)
              : recordings::convert("welltory", recordings::welltoryPpg(r.welltorySubject), trace, share));
    recordings::Trace t = recordings::load(trace);
    const double seconds = static_cast<double>(t.lux.size()) / t.rate;

    const std::vector<double> hr = recordings::bidmcHeartRate();
    const double mean = bidmc ? 0.0 : recordings::welltoryMeanRate(r.welltorySubject);
    const std::vector<double> strap =
        bidmc ? std::vector<double>{} : recordings::welltoryStrapBeats(r.welltorySubject);
    // The chip's windows fall anywhere against the recording: a program started half a window, or
    // a fifth of a second later must do as well.
    for (double leadS : {0.0, 0.0125, 0.2}) {
        SCOPED_TRACE(leadS);
        const stepped::Replay replay = stepped::replay(trace, seconds - 1.0, "", leadS);
        ASSERT_EQ(replay.fault, "");
        // 25 ms at gain 1, as the sensor sets itself up for 1,000 lux.
        ASSERT_EQ(replay.sampleRate, 40.0);
        RecordedReport report;
        PulseMeter meter(replay.sampleRate, report);
        stepped::feed(meter, report, replay);
        // The recording's time of the meter's time 0.
        const double offsetS = replay.lightAtStartS;

        // A Welltory rate swings by more than 5 bpm within a minute: each figure is held against
        // the strap's rate over the same ten beats, the strap's beats put on the meter's clock.
        std::vector<double> times;
        for (const auto &b : report.beats) times.push_back(b.timeS);
        const std::vector<double> aligned = bidmc ? strap : recordings::alignedTo(times, strap);
        std::vector<double> rates;
        std::vector<double> refs;
        int within = 0;
        for (const auto &b : report.beats) {
            const auto second = static_cast<std::size_t>(b.timeS + offsetS);
            const double strapRate = bidmc ? 0.0 : recordings::rateOverTenBeats(aligned, b.timeS);
            const double ref = bidmc ? (second < hr.size() ? hr[second] : hr.back())
                                     : (std::isnan(strapRate) ? mean : strapRate);
            // As the meter prints it: a whole number.
            const double shown = std::round(b.bpm);
            rates.push_back(shown);
            refs.push_back(ref);
            if (std::fabs(shown - ref) <= 5.0) ++within;
        }
        ASSERT_GT(report.beats.size(), static_cast<std::size_t>(seconds * 0.5 * 40.0 / 60.0))
            << "too few beats";
        const double med = recordings::median(rates);
        const double ref = recordings::median(refs);
        const double share = 100.0 * within / static_cast<double>(report.beats.size());
        std::printf(
            "%s +%.4f s: %zu beats over %.0f s, median %.1f bpm against %.1f, %.1f %% within 5 bpm, %zu \"no "
            "finger\"\n",
            r.name, leadS, report.beats.size(), seconds, med, ref, share, report.noFingerAt.size());
        EXPECT_NEAR(med, ref, 5.0);
        if (!bidmc) {
            EXPECT_NEAR(med, mean, 5.0);
        }
        EXPECT_GE(share, 90.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, RecordingsThroughTheChip,
                         ::testing::Values(Recording{"bidmc01", 0, 0.02}, Recording{"welltory01", 1, 0.02},
                                           Recording{"welltory02", 2, 0.02}, Recording{"welltory03", 3, 0.02},
                                           Recording{"bidmc01Weak", 0, 0.003},
                                           Recording{"welltory01Weak", 1, 0.003},
                                           Recording{"welltory02Weak", 2, 0.003},
                                           Recording{"welltory03Weak", 3, 0.003}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
