// The stress figures of the pulse meter's beats against the same figures of the reference
// intervals over the same windows: BIDMC 01-04 (R-peaks of ECG lead II) and Welltory 01-08
// (a chest strap's RR intervals), each recording through the simulated chip, the fingertip set-up
// and the sampling tick on a stepped clock, into the meter as the program feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "stress/Baseline.h"
#include "tests/pulsemeter/BeatScore.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/stress/StressReplay.h"
#include "tests/support/ScratchDir.h"

namespace {

// A count of noise, the chip's clock 2 % slow.
const std::string chip = ",noise=1,clock=1.02";

// The goals: ln RMSSD within 0.15 where the reference's RMSSD is 20 ms or more, SI within 15 %,
// the 0-100 figure within 10 points. Where today's meter does not reach one, the bound holds
// what it reaches, with a little room, so that it gets no worse (the README's table says which).
struct Recording {
    const char *name;
    int bidmc;     // record 1-4, or 0
    int welltory;  // subject 1-8, or 0
    double lnBound, siBound, relativeBound;
};

void PrintTo(const Recording &r, std::ostream *os) {
    *os << r.name;
}

// R-peaks found offline by tools/bidmc_r_peaks.py; an R time within 250 ms of the one before is
// the same beat found twice (a noisy QRS) and dropped.
std::vector<double> bidmcRPeaks(int record) {
    const std::string path =
        std::string(LUMIRO_SOURCE_DIR) + "/tests/data/bidmc0" + std::to_string(record) + "_r_peaks.txt";
    std::ifstream in(path);
    std::vector<double> t;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const double v = std::stod(line);
        if (t.empty() || v - t.back() >= 0.25) t.push_back(v);
    }
    return t;
}

struct Agreement {
    std::size_t windows = 0;    // shown by the meter
    std::size_t lnWindows = 0;  // of them, where the reference's RMSSD is 20 ms or more
    double lnError = 0.0;       // mean absolute difference of ln RMSSD there
    double lnErrorLow = 0.0;    // and where it is under 20 ms
    std::size_t lowWindows = 0;
    std::size_t relativeWindows = 0;  // where both sides have a baseline
    double siError = 0.0;             // mean absolute relative difference of SI
    double relativeError = 0.0;       // mean absolute difference of the 0-100 figure
    double lnBias = 0.0;              // mean of ln RMSSD (pulse) - ln RMSSD (reference)
    double rmssdBiasMs = 0.0;         // mean RMSSD difference
    double referenceRmssdMs = 0.0;    // mean
    // Each side's baseline spread of ln RMSSD between its readings (the figure floors it).
    double lnSpread = 0.0, referenceLnSpread = 0.0;
};

// Each side's baseline from its own first readings (at least the six a baseline needs, half
// of them when there are more), then every shown window against it.
std::optional<Baseline> firstHalf(const std::vector<StressReading> &readings,
                                  const std::vector<std::size_t> &shown) {
    BaselineBuilder b;
    const std::size_t n = std::max<std::size_t>(Baseline::minWindows, shown.size() / 2);
    for (std::size_t k = 0; k < n && k < shown.size(); ++k) b.add(readings[shown[k]].reading);
    return b.result("ref", "", 0.0);
}

Agreement compare(const std::vector<StressReading> &got, const std::vector<StressReading> &ref) {
    Agreement a;
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].reading.shown() && ref[i].reading.figures.differences >= 20) shown.push_back(i);
    a.windows = shown.size();
    if (shown.empty()) return a;
    std::vector<StressReading> refShown = ref;
    for (StressReading &r : refShown) r.reading.withheld = StressWindow::Withheld::none;
    const std::optional<Baseline> gotBase = firstHalf(got, shown);
    const std::optional<Baseline> refBase = firstHalf(refShown, shown);
    if (gotBase && refBase) {
        a.lnSpread = gotBase->lnRmssdSpread;
        a.referenceLnSpread = refBase->lnRmssdSpread;
    }
    for (std::size_t i : shown) {
        const NnFigures &g = got[i].reading.figures;
        const NnFigures &r = ref[i].reading.figures;
        const double d = std::fabs(g.lnRmssd - r.lnRmssd);
        if (r.rmssdMs >= 20.0) {
            a.lnError += d;
            ++a.lnWindows;
        } else {
            a.lnErrorLow += d;
            ++a.lowWindows;
        }
        a.siError += std::fabs(g.stressIndex - r.stressIndex) / r.stressIndex;
        a.lnBias += g.lnRmssd - r.lnRmssd;
        a.rmssdBiasMs += g.rmssdMs - r.rmssdMs;
        a.referenceRmssdMs += r.rmssdMs;
        if (gotBase && refBase) {
            a.relativeError += std::fabs(gotBase->relative(g) - refBase->relative(r));
            ++a.relativeWindows;
        }
        if (std::getenv("LUMIRO_SHOW_STRESS"))
            std::printf(
                "  %5.0f s: rmssd %5.1f %5.1f  si %6.1f %6.1f  rate %5.1f %5.1f  relative %3.0f %3.0f\n",
                got[i].timeS, g.rmssdMs, r.rmssdMs, g.stressIndex, r.stressIndex, g.rateBpm, r.rateBpm,
                gotBase ? gotBase->relative(g) : -1.0, refBase ? refBase->relative(r) : -1.0);
    }
    const auto n = static_cast<double>(shown.size());
    if (a.lnWindows > 0) a.lnError /= static_cast<double>(a.lnWindows);
    if (a.lowWindows > 0) a.lnErrorLow /= static_cast<double>(a.lowWindows);
    a.siError /= n;
    if (a.relativeWindows > 0) a.relativeError /= static_cast<double>(a.relativeWindows);
    a.lnBias /= n;
    a.rmssdBiasMs /= n;
    a.referenceRmssdMs /= n;
    return a;
}

class StressAgreement : public ::testing::TestWithParam<Recording> {};

TEST_P(StressAgreement, SameFiguresAsTheReferenceOverTheSameWindows) {
    const Recording &c = GetParam();
    ScratchDir dir;
    const std::string trace = dir.file("trace.txt");
    const std::string input = c.bidmc > 0 ? std::string(LUMIRO_PPG_DATA) + "/bidmc/bidmc_0" +
                                                std::to_string(c.bidmc) + "_Signals.csv"
                                          : recordings::welltoryPpg(c.welltory);
    ASSERT_TRUE(recordings::convert(c.bidmc > 0 ? "bidmc" : "welltory", input, trace, "--pulse-share 0.02"));
    const recordings::Trace t = recordings::load(trace);
    const double seconds = static_cast<double>(t.lux.size()) / t.rate;
    const StressReplay replay = StressReplay::of(stepped::replay(trace, seconds, chip));

    std::vector<double> beats;
    for (const BeatInfo &b : replay.beats) beats.push_back(b.timeS);
    const std::vector<double> raw =
        c.bidmc > 0 ? bidmcRPeaks(c.bidmc) : recordings::welltoryStrapBeats(c.welltory);
    const std::vector<double> reference = recordings::alignedTo(beats, raw);
    const Agreement own = compare(replay.readings, referenceReadings(reference, replay.readings));
    std::printf(
        "%s, each side's own normal intervals: ln RMSSD off by %.3f over %zu windows, SI off by %.1f %%, "
        "bias ln RMSSD %+.3f, RMSSD %+.1f ms (reference %.1f ms)\n",
        c.name, own.lnError, own.lnWindows, 100.0 * own.siError, own.lnBias, own.rmssdBiasMs,
        own.referenceRmssdMs);
    const Agreement a =
        compare(replay.readings, referenceReadings(reference, replay.readings, &replay.beats));
    std::printf(
        "%s: %zu windows shown of %zu; ln RMSSD off by %.3f over %zu windows (ref RMSSD >= 20 ms), "
        "%.3f over %zu under 20; SI off by %.1f %%; relative figure off by %.1f over %zu (baselines' ln "
        "RMSSD spread %.2f, reference %.2f); bias ln RMSSD %+.3f, RMSSD %+.1f ms (reference %.1f ms)\n",
        c.name, a.windows, replay.readings.size(), a.lnError, a.lnWindows, a.lnErrorLow, a.lowWindows,
        100.0 * a.siError, a.relativeError, a.relativeWindows, a.lnSpread, a.referenceLnSpread, a.lnBias,
        a.rmssdBiasMs, a.referenceRmssdMs);
    ASSERT_GT(a.windows, 0u);
    EXPECT_LE(a.lnError, c.lnBound);
    EXPECT_LE(a.siError, c.siBound);
    EXPECT_LE(a.relativeError, c.relativeBound);
}

const Recording recordingsUsed[] = {
    // ICU patients of low variability: the pulse's travel time wanders from beat to beat by about
    // as much as the RMSSD itself. Goals not met: SI on all four, every spread of the pulse's
    // intervals being wider than the ECG's sinus SDNN of 4-10 ms allows (a floor of the pulse, as
    // ln RMSSD under 20 ms). With the ectopic beats the 20 % rule let through left out, no window's
    // reference RMSSD is 20 ms or more.
    {"Bidmc01", 1, 0, 0.15, 0.50, 10.0},
    {"Bidmc02", 2, 0, 0.15, 0.40, 10.0},
    {"Bidmc03", 3, 0, 0.15, 0.25, 10.0},
    {"Bidmc04", 4, 0, 0.15, 0.25, 10.0},
    // A phone camera at 30 frames a second. Goals not met: ln RMSSD on 02, 03 and 07 (on 02 and 03
    // the light itself jitters by 8 ms from beat to beat where 5 ms would do, in every timing of its
    // raw frames; 07's short upstroke changes shape) and SI on 02 and 03 (07 within a point or two
    // of 15 % either way: the same interval error leaves SI off by 10-11 % on the mean, and over
    // four windows the few intervals at the range's ends and the bins' edges decide, moving it by
    // several points with a millisecond of timing); 07 has four windows shown, 04 six.
    {"Welltory01", 0, 1, 0.15, 0.15, 10.0},
    {"Welltory02", 0, 2, 0.40, 0.20, 10.0},
    {"Welltory03", 0, 3, 0.40, 0.20, 10.0},
    {"Welltory04", 0, 4, 0.15, 0.15, 10.0},
    {"Welltory05", 0, 5, 0.15, 0.15, 10.0},
    {"Welltory06", 0, 6, 0.15, 0.15, 10.0},
    {"Welltory07", 0, 7, 0.40, 0.20, 10.0},
    {"Welltory08", 0, 8, 0.15, 0.15, 10.0},
};

INSTANTIATE_TEST_SUITE_P(Recordings, StressAgreement, ::testing::ValuesIn(recordingsUsed),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
