// The meter on every shared recording, beside published detectors (beat_yardstick's table), the
// light replayed through the simulated chip and the sampling tick as the program reads it, held
// to today's figures: a change that loses beats or timing on any recording, or with the chip's
// clock 5 % off either way, fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "tests/pulsemeter/yardstick/Yardstick.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Bound {
    const char *recording;
    double sensitivity, predictivity;      // at least
    double intervalErrorMs, rmssdErrorMs;  // at most
    double coverage;                       // at least
    double ibiErrorMs;                     // at most: the printed intervals against the ECG's
};

// The worst of the three clocks, a little below.
const Bound bounds[] = {
    {"BIDMC 01", 0.998, 0.995, 6.9, 7.0, 0.996, 6.9},
    {"BIDMC 02", 0.998, 0.995, 7.0, 13.8, 0.995, 7.0},
    {"BIDMC 03", 0.97, 0.975, 4.5, 21.0, 0.97, 4.5},
    {"BIDMC 04", 0.946, 0.995, 5.0, 13.5, 0.944, 5.0},
    {"Welltory 01", 0.935, 0.935, 47.5, 57.0, 0.91, 47.5},
    {"Welltory 02", 0.96, 0.995, 11.0, 12.0, 0.935, 11.0},
    {"Welltory 03", 0.995, 0.995, 9.2, 10.0, 0.92, 9.2},
    {"Welltory 04", 0.995, 0.995, 5.3, 5.0, 0.925, 5.3},
    {"Welltory 05", 0.995, 0.995, 5.0, 4.5, 0.975, 5.0},
    {"Welltory 06", 0.995, 0.985, 5.0, 2.5, 0.975, 5.0},
    // Its beats before 23 s, held back until the rhythm was known and now reported, are where the
    // rate changes within a breath: their intervals are timed the least well of the recording's.
    {"Welltory 07", 0.955, 0.98, 13.1, 13.2, 0.88, 13.1},
    {"Welltory 08", 0.96, 0.995, 11.8, 5.0, 0.915, 11.8},
};

class Yardstick : public ::testing::TestWithParam<double> {};

TEST_P(Yardstick, TheMeterKeepsItsFiguresOnEveryRecording) {
    ScratchDir dir;
    std::vector<yardstick::Row> rows;
    for (const yardstick::Recording &r : yardstick::sharedRecordings(dir.path(), GetParam())) {
        ASSERT_FALSE(r.conversions.empty()) << r.name;
        rows.push_back(yardstick::score(r));
    }
    std::printf("chip's clock at %.2f of nominal:\n%s", GetParam(), yardstick::table(rows).c_str());
    ASSERT_EQ(rows.size(), std::size(bounds));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Bound &b = bounds[i];
        const yardstick::Figures &f = rows[i].meter;
        SCOPED_TRACE(b.recording);
        EXPECT_EQ(rows[i].recording, b.recording);
        EXPECT_GE(f.sensitivity, b.sensitivity);
        EXPECT_GE(f.predictivity, b.predictivity);
        EXPECT_LE(f.intervalErrorMs, b.intervalErrorMs);
        EXPECT_LE(f.ibiErrorMs, b.ibiErrorMs);
        EXPECT_LE(f.rmssdErrorMs, b.rmssdErrorMs);
        EXPECT_GE(f.coverage, b.coverage);
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, Yardstick, ::testing::Values(1.0, 0.95, 1.05), [](const auto &info) {
    return info.param == 1.0  ? std::string("Nominal")
           : info.param < 1.0 ? std::string("Fast5Percent")
                              : std::string("Slow5Percent");
});

// The light unlike the shared recordings' (another probe, chip or finger), each recording scored
// as above: the meter keeps up with the best peer on the same light. With the pulse at a quarter
// against the same drift, a rhythm learnt at half the rate held on BIDMC 04 from 11 to 34 s, and
// the meter ended 38 beats behind Elgendi's.
struct Changed {
    const char *recording;
    const char *change;         // as beat_yardstick takes it
    std::size_t beatsBehind;    // at most, of the best peer's found
    double predictivityBehind;  // at most
};

const Changed changedLight[] = {
    {"BIDMC 04", "pulse=0.25", 25, 0.01},                // the pulse weak against the drift
    {"BIDMC 02", "noise=8", 6, 0.01},                    // eight times the count noise
    {"Welltory 03", "lux=5000", 0, 0.01},                // a bright light: the gain at its lowest
    {"BIDMC 03", "drift=0.05,driftperiod=60", 2, 0.01},  // a slow sway, five times the pulse's swing
};

class ChangedLight : public ::testing::TestWithParam<Changed> {};

TEST_P(ChangedLight, TheMeterKeepsUpWithTheBestPeer) {
    const Changed &c = GetParam();
    yardstick::Change change;
    ASSERT_TRUE(yardstick::parseChange(c.change, change));
    ScratchDir dir;
    const std::vector<yardstick::Recording> recordings =
        yardstick::sharedRecordings(dir.path(), change, c.recording);
    ASSERT_EQ(recordings.size(), 1U);
    ASSERT_FALSE(recordings[0].conversions.empty());
    const yardstick::Row row = yardstick::score(recordings[0]);
    std::printf("%s, %s:\n%s", c.recording, c.change, yardstick::table({row}).c_str());
    const yardstick::Figures &m = row.meter;
    for (const yardstick::Figures *peer : {&row.elgendi, &row.slopeSum}) {
        EXPECT_GE(m.matched + c.beatsBehind, peer->matched);
        EXPECT_GE(m.predictivity + c.predictivityBehind, peer->predictivity);
        EXPECT_LE(m.ibiErrorMs, peer->ibiErrorMs) << "the printed intervals against the peer's";
    }
}

INSTANTIATE_TEST_SUITE_P(Light, ChangedLight, ::testing::ValuesIn(changedLight), [](const auto &info) {
    std::string name = std::string(info.param.recording) + "_" + info.param.change;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
