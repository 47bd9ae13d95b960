// The meter on synthetic fingertips through the simulated chip, the fingertip set-up and the
// sampling tick: rates from 45 to 180 bpm, dicrotic waves, noise, drift, dim light, the finger
// coming and going, a bus that fails for a while, and a tick held up on a busy machine. Times are
// the light's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/SteppedReplay.h"
#include "tests/pulsemeter/SyntheticFinger.h"
#include "tests/support/ScratchDir.h"

namespace {

// The light through the chip set up by chip (",noise=2") into the meter; the report's times are
// the light's. The sample rate the sensor chose goes to sampleRate when asked for.
RecordedReport run(const std::function<double(double)> &lux, double seconds, const std::string &chip = "",
                   double *sampleRate = nullptr) {
    const ScratchDir dir;
    const stepped::Replay replay = stepped::replayLight(lux, seconds, dir.path(), chip);
    EXPECT_EQ(replay.fault, "");
    if (sampleRate != nullptr) *sampleRate = replay.sampleRate;
    return stepped::metered(replay, true);
}

struct PulseCase {
    const char *name;
    double bpm;
    double variation;  // of the interval
    double dicrotic;
    double drift;  // of the light
    double depth;
    double noiseCounts;
    double lux;
    unsigned integrationMs;  // the sensor sets itself up for
};

// 1,000 lux at 25 ms and gain 1 gives about 4,300 counts; 50 lux at 50 ms and gain 2 about 1,700.
const PulseCase pulseCases[] = {
    {"Rest60", 60, 0.03, 0.4, 0.0, 0.02, 0.0, 1000, 25},
    {"Slow45StrongDicrotic", 45, 0.03, 0.7, 0.0, 0.02, 0.0, 1000, 25},
    {"Rest72DriftFiveTimesThePulse", 72, 0.04, 0.4, 0.1, 0.02, 0.0, 1000, 25},
    {"Brisk100Noisy", 100, 0.03, 0.4, 0.02, 0.02, 12.0, 1000, 25},
    {"Fast140", 140, 0.02, 0.3, 0.0, 0.02, 2.0, 1000, 25},
    {"Racing180", 180, 0.02, 0.2, 0.0, 0.02, 2.0, 1000, 25},
    {"Variable65", 65, 0.08, 0.5, 0.03, 0.02, 3.0, 1000, 25},
    {"FaintPulse80", 80, 0.03, 0.4, 0.0, 0.004, 1.0, 1000, 25},
    {"DimLight75At50ms", 75, 0.03, 0.4, 0.02, 0.02, 1.0, 50, 50},
};

void PrintTo(const PulseCase &c, std::ostream *os) {
    *os << c.name;
}

class SyntheticPulse : public ::testing::TestWithParam<PulseCase> {};

TEST_P(SyntheticPulse, RatesAreRightAndNoBeatIsCountedTwice) {
    const PulseCase &c = GetParam();
    SyntheticFinger finger;
    finger.lux = c.lux;
    finger.bpm = c.bpm;
    finger.variation = c.variation;
    finger.dicrotic = c.dicrotic;
    finger.drift = c.drift;
    finger.depth = c.depth;
    finger.seconds = 60.0;
    finger.build();
    char chip[32];
    std::snprintf(chip, sizeof chip, ",noise=%g", c.noiseCounts);
    double sampleRate = 0.0;
    const RecordedReport report = run(std::ref(finger), finger.seconds, chip, &sampleRate);
    EXPECT_EQ(sampleRate, 1000.0 / c.integrationMs);

    const double settledS = 10.0;
    const std::vector<double> truth = finger.intervalsAfter(settledS);
    double trueSum = 0.0;
    for (double i : truth) trueSum += i;
    const double trueBpm = 60.0 * static_cast<double>(truth.size()) / trueSum;
    const double shortest = *std::min_element(truth.begin(), truth.end());

    std::vector<double> rates;
    std::size_t within = 0;
    for (const auto &b : report.beats) {
        if (b.timeS < settledS) continue;
        rates.push_back(b.bpm);
        if (std::fabs(b.bpm - trueBpm) <= 5.0) ++within;
        EXPECT_GT(b.ibiMs, 0.75 * 1000.0 * shortest) << "a beat counted twice at " << b.timeS << " s";
    }
    ASSERT_FALSE(rates.empty());
    std::sort(rates.begin(), rates.end());
    EXPECT_NEAR(rates[rates.size() / 2], trueBpm, 3.0);
    EXPECT_GE(static_cast<double>(within), 0.9 * static_cast<double>(rates.size()));
    // Beats may be left out (an interval that is not trusted), but most are reported.
    EXPECT_GE(static_cast<double>(rates.size()), 0.8 * static_cast<double>(truth.size()));
    EXPECT_TRUE(report.noFingerAt.empty());
}

INSTANTIATE_TEST_SUITE_P(Fingertips, SyntheticPulse, ::testing::ValuesIn(pulseCases),
                         [](const auto &info) { return std::string(info.param.name); });

SyntheticFinger restingFinger(double bpm, double seconds) {
    SyntheticFinger f;
    f.bpm = bpm;
    f.variation = 0.03;
    f.seconds = seconds;
    f.build();
    return f;
}

std::size_t beatsBetween(const RecordedReport &r, double from, double to) {
    std::size_t n = 0;
    for (const auto &b : r.beats) n += b.timeS >= from && b.timeS < to;
    return n;
}

// The rhythm is known once three intervals agree, and the beats that made them are its beats too:
// they are reported then, each at its own time, so the trace starts at the second beat of the
// light (the first has no interval before it), in order, each with its own interval.
TEST(Finger, TheTraceStartsAtTheSecondBeat) {
    for (const double bpm : {50.0, 72.0, 110.0, 150.0}) {
        SCOPED_TRACE(bpm);
        const SyntheticFinger finger = restingFinger(bpm, 15);
        const RecordedReport r = run(std::ref(finger), finger.seconds, ",noise=2");
        ASSERT_GE(r.beats.size(), 5u);
        // The band-pass settles in the first 0.75 s.
        const std::vector<double> &starts = finger.beatStarts;
        std::size_t k = 0;
        while (starts[k] < 0.75) ++k;
        // Its upstroke may begin before then; the next one's beat starts the first interval, and
        // the one after it is reported, in its own upstroke.
        EXPECT_LT(r.beats.front().timeS, starts[k + 2] + 0.3 * 60.0 / bpm);
        double last = 0.0;
        for (const BeatInfo &b : r.beats) {
            EXPECT_GT(b.timeS, last);
            last = b.timeS;
            const auto next = std::upper_bound(starts.begin(), starts.end(), b.timeS);
            ASSERT_GE(next - starts.begin(), 2);
            const double trueMs = 1000.0 * (*(next - 1) - *(next - 2));
            EXPECT_NEAR(b.ibiMs, trueMs, 0.1 * trueMs) << "at " << b.timeS << " s";
        }
    }
}

TEST(Finger, SteadyLightHasNoPulse) {
    const RecordedReport r = run([](double) { return 1000.0; }, 20.0, ",noise=2");
    EXPECT_TRUE(r.beats.empty());
    // A finger's light without a pulse in it: "no pulse", not "no finger".
    EXPECT_TRUE(r.noFingerAt.empty());
    ASSERT_EQ(r.noPulseAt.size(), 1u);
    EXPECT_NEAR(r.noPulseAt[0], PulseMeter::startGraceS, 0.5);
}

// A pulse that shows only just before the start's grace runs out: its beats, agreeing so far, are
// a rhythm being found, so "no pulse" is not said, and they count towards the rhythm: the trace
// starts at the pulse's second beat.
TEST(Finger, APulseJustBeforeTheStartVerdictKeepsItsFirstBeats) {
    const SyntheticFinger finger = restingFinger(72, 25);
    const double fromS = PulseMeter::startGraceS - 2.0;
    const auto light = [&finger, fromS](double t) { return t < fromS ? 1000.0 : finger(t); };
    const RecordedReport r = run(light, 25.0, ",noise=2");
    EXPECT_TRUE(r.noPulseAt.empty());
    ASSERT_GE(r.beats.size(), 10u);
    const std::vector<double> &starts = finger.beatStarts;
    std::size_t k = 0;
    while (starts[k] < fromS) ++k;
    EXPECT_LT(r.beats.front().timeS, starts[k + 2] + 0.3 * 60.0 / 72.0);
    for (const BeatInfo &b : r.beats) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), b.timeS);
        const double trueMs = 1000.0 * (*(next - 1) - *(next - 2));
        EXPECT_NEAR(b.ibiMs, trueMs, 0.1 * trueMs) << "at " << b.timeS << " s";
    }
}

TEST(Finger, LiftedFingerIsSaidAtOnceAndTheBeatsComeBack) {
    const SyntheticFinger finger = restingFinger(70, 70);
    // The finger is lifted from 30 s to 40 s: the sensor sees the dark of its cover.
    const auto light = [&finger](double t) { return t >= 30.0 && t < 40.0 ? 10.0 : finger(t); };
    const RecordedReport r = run(light, 70.0);
    ASSERT_EQ(r.noFingerAt.size(), 1u);
    EXPECT_GE(r.noFingerAt[0], 30.0);
    EXPECT_LE(r.noFingerAt[0], 31.5);
    EXPECT_GE(beatsBetween(r, 10.0, 30.0), 18u);
    EXPECT_EQ(beatsBetween(r, 31.0, 40.0), 0u);
    EXPECT_GE(beatsBetween(r, 40.0, 52.0), 1u);
    EXPECT_GE(beatsBetween(r, 52.0, 70.0), 16u);
}

TEST(Finger, PulseThatFadesAwayIsLost) {
    const SyntheticFinger finger = restingFinger(80, 60);
    const auto light = [&finger](double t) { return t >= 30.0 ? 1000.0 : finger(t); };
    const RecordedReport r = run(light, 60.0);
    EXPECT_TRUE(r.noFingerAt.empty());
    ASSERT_EQ(r.noPulseAt.size(), 1u);
    EXPECT_GE(r.noPulseAt[0], 30.0 + PulseMeter::noPulseS - 1.0);
    EXPECT_LE(r.noPulseAt[0], 30.0 + PulseMeter::noPulseS + 1.0);
    EXPECT_EQ(beatsBetween(r, 31.0, 60.0), 0u);
}

TEST(Finger, AFingerBackWithoutAPulseIsNoPulseAfterTheGrace) {
    const SyntheticFinger finger = restingFinger(70, 60);
    // Lifted at 30 s, put back at 35 s on light that holds no pulse.
    const auto light = [&finger](double t) { return t < 30.0 ? finger(t) : t < 35.0 ? 10.0 : 1000.0; };
    const RecordedReport r = run(light, 60.0);
    ASSERT_EQ(r.noFingerAt.size(), 1u);
    EXPECT_NEAR(r.noFingerAt[0], 30.5, 0.6);
    ASSERT_EQ(r.noPulseAt.size(), 1u);
    EXPECT_NEAR(r.noPulseAt[0], 35.0 + PulseMeter::startGraceS, 0.5);
    EXPECT_EQ(beatsBetween(r, 31.0, 60.0), 0u);
}

struct Fault {
    const char *name;
    double fromS, toS;  // the sensor does not answer; the conversions in between are lost
};

void PrintTo(const Fault &f, std::ostream *os) {
    *os << f.name;
}

class SensorFault : public ::testing::TestWithParam<Fault> {};

// The bus fails every read from fromS to toS, as LUMIRO_SIM's faults do, and the program hands the
// meter each failed read, then the conversions read after the fault. Nothing before the fault may
// join what comes after: no beat across it, no interval or figure spanning it.
TEST_P(SensorFault, TheRhythmStartsAgainFromFreshBeats) {
    const Fault &f = GetParam();
    const SyntheticFinger finger = restingFinger(72, 45);
    char chip[64];
    std::snprintf(chip, sizeof chip, ",fail=read,failafter=%gs,failfor=%gs", f.fromS, f.toS - f.fromS);
    ScratchDir dir;
    const stepped::Replay replay = stepped::replayLight(std::ref(finger), 45.0, dir.path(), chip);
    ASSERT_GT(replay.failedReads(), 0u);
    const RecordedReport r = stepped::metered(replay, true);
    EXPECT_GE(beatsBetween(r, 5.0, f.fromS), 3u);
    for (const auto &b : r.beats) {
        EXPECT_TRUE(b.timeS < f.fromS || b.timeS - b.ibiMs / 1000.0 >= f.toS - 0.001)
            << "beat at " << b.timeS << " s, its interval of " << b.ibiMs << " ms spans the fault";
    }
    // A figure's period begins after the fault, so it comes a whole period after it.
    for (double at : r.hrvAt) EXPECT_TRUE(at < f.fromS || at >= f.toS + PulseMeter::hrvPeriodS) << at;
    EXPECT_GE(r.hrvAt.size(), 2u);
    // Found again within a few beats, and no finger said gone meanwhile.
    EXPECT_GE(beatsBetween(r, f.toS, f.toS + 8.0), 3u);
    EXPECT_GE(beatsBetween(r, f.toS + 8.0, 45.0), 20u);
    EXPECT_TRUE(r.noFingerAt.empty());
}

const Fault faults[] = {
    {"ThreeSecondsOfALooseWire", 12.0, 15.0},
    {"OneConversionLost", 20.0, 20.03},
};

INSTANTIATE_TEST_SUITE_P(Faults, SensorFault, ::testing::ValuesIn(faults),
                         [](const auto &info) { return std::string(info.param.name); });

struct Stall {
    const char *name;
    double bpm;
    double stallS;  // each time the tick is held up
    bool bridged;   // short enough that the beats it falls on keep their intervals
};

void PrintTo(const Stall &s, std::ostream *os) {
    *os << s.name;
}

class HeldUpTick : public ::testing::TestWithParam<Stall> {};

// The sampling tick held up longer than a conversion (a busy machine, a stop and continue): the
// chip keeps only its latest count, so the counts it made meanwhile are never read. Stalls fall
// across the upstroke of every fourth beat, from 60 ms before its steepest point to 60 ms after.
// The intervals the meter calls normal are the finger's: a short gap is bridged, and a beat whose
// upstroke lay in a longer one is flagged with both its intervals. Held over the gap, a count put
// an upstroke 20 to 60 ms from where it was.
TEST_P(HeldUpTick, NoIntervalCalledNormalIsMistimed) {
    const Stall &c = GetParam();
    SyntheticFinger finger;
    finger.bpm = c.bpm;
    finger.variation = 0.02;
    finger.seconds = 60.0;
    finger.build();
    const double beatS = 60.0 / c.bpm;
    std::vector<stepped::Stall> stalls;
    std::vector<double> stalledStarts;
    for (std::size_t i = 0; i < finger.beatStarts.size(); i += 4) {
        const double start = finger.beatStarts[i];
        if (start < 12.0 || start > finger.seconds - 2.0) continue;
        // The systolic wave is steepest a tenth of a beat after it starts.
        const double offsetS = 0.02 * static_cast<double>(static_cast<int>(stalls.size() % 7) - 3);
        stalls.push_back({start + 0.1 * beatS + offsetS - 0.5 * c.stallS, c.stallS});
        stalledStarts.push_back(start);
    }
    ScratchDir dir;
    const stepped::Replay replay =
        stepped::replayLight(std::ref(finger), finger.seconds, dir.path(), ",noise=2", 0.0, stalls);
    const RecordedReport r = stepped::metered(replay, true);

    // Each beat against the finger's: the one steepest nearest it.
    auto startOf = [&](double t) {
        double nearest = -1.0;
        for (double start : finger.beatStarts)
            if (std::fabs(start + 0.1 * beatS - t) < std::fabs(nearest + 0.1 * beatS - t)) nearest = start;
        return nearest;
    };
    std::size_t reported = 0, stalledFlagged = 0, stalledReported = 0;
    double lastStart = -1.0;
    for (const auto &b : r.beats) {
        const double start = startOf(b.timeS);
        const bool stalled =
            std::find(stalledStarts.begin(), stalledStarts.end(), start) != stalledStarts.end();
        if (b.timeS > 12.0 + beatS) {
            ++reported;
            EXPECT_GT(b.ibiMs, 750.0 * beatS * (1.0 - 3.0 * finger.variation))
                << "a beat counted twice at " << b.timeS;
            if (b.normal && lastStart >= 0.0) {
                EXPECT_NEAR(b.ibiMs, 1000.0 * (start - lastStart), 15.0) << "the beat at " << b.timeS << " s";
            }
            stalledReported += stalled;
            stalledFlagged += stalled && !b.normal;
        }
        lastStart = start;
    }
    EXPECT_GE(static_cast<double>(reported), 0.85 * (finger.seconds - 12.0 - beatS) / beatS);
    ASSERT_GE(stalledReported, 10u);
    if (c.bridged) {
        EXPECT_LE(stalledFlagged, stalledReported / 10) << "of " << stalledReported;
    }
}

const Stall stalls[] = {
    {"Racing150OneConversionLost", 150, 0.035, true}, {"Resting72OneConversionLost", 72, 0.035, true},
    {"Racing150TwoOrThreeLost", 150, 0.06, false},    {"Resting72FourLost", 72, 0.1, false},
    {"Resting72WholeUpstrokeLost", 72, 0.25, false},
};

INSTANTIATE_TEST_SUITE_P(Stalls, HeldUpTick, ::testing::ValuesIn(stalls),
                         [](const auto &info) { return std::string(info.param.name); });

// The simulator's own finger, every beat alike: each interval the meter calls normal is the
// finger's to within the count noise, at any rate and whatever noise is drawn. A quick upstroke
// is steepest as long before its band-passed half-way crossing as the steepest point is looked
// for, and was once timed on the crossing instead, 60 ms late.
struct SteadyCase {
    const char *name;
    const char *settings;  // LUMIRO_SIM's
    double bpm;
};

void PrintTo(const SteadyCase &c, std::ostream *os) {
    *os << c.name;
}

class SteadyFinger : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyFinger, EveryNormalIntervalIsTheFingers) {
    const SteadyCase &c = GetParam();
    const stepped::Replay replay = stepped::replaySim(c.settings, 40.0);
    ASSERT_EQ(replay.fault, "");
    const RecordedReport r = stepped::metered(replay, true);
    std::size_t normal = 0;
    for (const auto &b : r.beats) {
        if (!b.normal) continue;
        ++normal;
        EXPECT_NEAR(b.ibiMs, 60000.0 / c.bpm, 20.0) << "the beat at " << b.timeS << " s";
    }
    EXPECT_GE(static_cast<double>(normal), 0.8 * 35.0 * c.bpm / 60.0);
}

const SteadyCase steadyCases[] = {
    {"Racing150", "bpm=150,noise=2,seed=1", 150}, {"Racing150OtherNoise", "bpm=150,noise=2,seed=2", 150},
    {"Brisk120", "bpm=120,noise=2,seed=3", 120},  {"Racing170", "bpm=170,noise=2,seed=1", 170},
    {"Rest70", "bpm=70,noise=2,seed=4", 70},
};

INSTANTIATE_TEST_SUITE_P(Rates, SteadyFinger, ::testing::ValuesIn(steadyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A fast, noisy finger, started at every phase of its beat: the first beat line's rate is the
// finger's, as its own interval is. That line comes out as the rhythm becomes known, while the
// band-pass is still settling: a rate over one crossing there was 3-7 bpm off in a quarter of
// the phases.
TEST(Finger, TheFirstBeatsRateIsTheFingersAtAnyStartPhase) {
    int off = 0;
    for (int phase = 0; phase < 200; ++phase) {
        const double leadS = 0.0025 * phase;
        const stepped::Replay replay = stepped::replaySim("bpm=150,noise=8", 12.0, leadS);
        ASSERT_EQ(replay.fault, "");
        const RecordedReport r = stepped::metered(replay, true);
        ASSERT_FALSE(r.beats.empty()) << "lead " << leadS << " s";
        const auto &first = r.beats.front();
        EXPECT_NEAR(first.ibiMs, 400.0, 20.0) << "lead " << leadS << " s";
        if (std::fabs(first.bpm - 150.0) > 3.0) {
            ++off;
            ADD_FAILURE() << "lead " << leadS << " s: the first beat at " << first.timeS << " s, "
                          << first.bpm << " bpm, ibi " << first.ibiMs << " ms";
        }
    }
    EXPECT_EQ(off, 0);
}

class StoppedMeter : public ::testing::TestWithParam<double> {};

// The program stopped for seconds (Ctrl-Z, then fg; a machine suspended) from 20 s on: the pulse
// it did not look for meanwhile is not said lost, no interval spans the stop, and the beats come
// back. Stopped for longer than "no pulse" waits, it said "no pulse" as it went on.
TEST_P(StoppedMeter, SaysNoPulseForNoTimeItDidNotLook) {
    const double fromS = 20.0, toS = fromS + GetParam();
    const SyntheticFinger finger = restingFinger(72, toS + 15.0);
    ScratchDir dir;
    const stepped::Replay replay = stepped::replayLight(std::ref(finger), finger.seconds, dir.path(),
                                                        ",noise=2", 0.0, {{fromS, toS - fromS}});
    const RecordedReport r = stepped::metered(replay, true);
    EXPECT_TRUE(r.noPulseAt.empty()) << "no pulse at " << r.noPulseAt.front() << " s";
    EXPECT_TRUE(r.noFingerAt.empty());
    // A beat rising as the stop began is reported on the line bridging a short one, flagged.
    for (const auto &b : r.beats) {
        EXPECT_TRUE(b.timeS < fromS || b.timeS - b.ibiMs / 1000.0 >= toS - 0.03 || !b.normal)
            << "beat at " << b.timeS << " s, its interval of " << b.ibiMs << " ms spans the stop";
    }
    EXPECT_GE(beatsBetween(r, fromS - 8.0, fromS), 8u);
    EXPECT_GE(beatsBetween(r, toS, toS + 8.0), 6u);
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedMeter, ::testing::Values(3.0, 8.0, 60.0), [](const auto &info) {
    return std::to_string(static_cast<int>(info.param)) + "Seconds";
});

TEST(Finger, SuddenNewRateIsLearnt) {
    const SyntheticFinger before = restingFinger(60, 30);
    SyntheticFinger after = restingFinger(110, 60);
    const auto light = [&](double t) { return t < 30.0 ? before(t) : after(t); };
    const RecordedReport r = run(light, 60.0);
    std::size_t fast = 0;
    for (const auto &b : r.beats) {
        if (b.timeS > 45.0) {
            EXPECT_NEAR(b.bpm, 110.0, 5.0) << b.timeS;
            ++fast;
        }
    }
    EXPECT_GE(fast, 20u);
}

}  // namespace
