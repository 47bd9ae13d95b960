// When the light shows the pulse, beats come out. Each case replays light through the simulated
// chip, the fingertip set-up and the sampling tick on a stepped clock into the meter, and every
// 10 s stretch of the counts the sensor gave is judged from
// its spectrum alone (PulseSpectrum.h): the pulse is visible when the pulse band holds a clear
// peak. Where it is, the meter must report about the beats the peak's frequency says the
// stretch holds; where there is no pulse at all, no clear peak may show and the meter must not
// print a run of beats. The figures are printed for the README's accuracy section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/PulseSpectrum.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/pulsemeter/SteppedReplay.h"
#include "tests/pulsemeter/SyntheticFinger.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr double stretchS = 10.0;
// The peak's power against the band's median for the pulse to count as visible (15 dB). Over
// 10 s of white noise the band's highest point stands 5.7 times above its median half the time,
// over 15 times once in a hundred stretches and never 25 times in 3,000; drift alone, after the
// high-pass, stays under 10. The recordings' pulses stand 20 to 2,500 times above it.
constexpr double visibleProminence = 30.0;
constexpr double stretchShare = 0.8;  // of the expected beats, at least, in each stretch judged
constexpr double overallShare = 0.9;  // and over all of them, at least (and at most its inverse)
// Of a faint pulse's judged stretches over all its draws, at least, keep stretchShare; its beats
// over them all must still come to overallShare.
constexpr double edgeStretchShare = 0.85;

struct LightCase {
    const char *name;
    int recording;                // 0: BIDMC 01; 1 to 8: that Welltory subject; -1: a synthetic finger
    double share;                 // of the light taken by the pulse (0: no pulse at all)
    double bpm, swingBpm, drift;  // of a synthetic finger; the drift as a share of the light
    double noiseCounts;
    double clock;  // the chip's conversion period against nominal
    // 1: judged on the chip's one noise draw. More: a pulse so faint that whether a stretch keeps
    // 80 % of its beats hangs on the noise drawn, judged over that many draws together.
    int seeds;
    const char *missedBecause;  // why the detector misses beats the light shows; skipped until it does
};

void PrintTo(const LightCase &c, std::ostream *os) {
    *os << c.name;
}

// The light of a case through the chip, and how many seconds of it the meter had.
stepped::Replay replayed(const LightCase &c, int seed, const ScratchDir &dir, double &seconds) {
    char chip[80];
    std::snprintf(chip, sizeof chip, ",noise=%g,clock=%g,seed=%d", c.noiseCounts, c.clock, seed);
    if (c.recording < 0) {
        SyntheticFinger f;
        f.depth = c.share;
        f.bpm = c.bpm;
        f.swingBpm = c.swingBpm;
        f.variation = 0.03;
        f.drift = c.drift;
        f.seconds = 120.0;
        f.build();
        seconds = f.seconds;
        return stepped::replayLight(std::ref(f), seconds, dir.path(), chip);
    }
    const std::string trace = dir.file("trace.txt");
    char extra[64];
    std::snprintf(extra, sizeof extra, "--pulse-share %g", c.share);
    const bool converted =
        c.recording == 0
            ? recordings::convert("bidmc", recordings::bidmcSignals(), trace, extra)
            : recordings::convert("welltory", recordings::welltoryPpg(c.recording), trace, extra);
    EXPECT_TRUE(converted);
    const recordings::Trace t = recordings::load(trace);
    // The set-up takes the first moments of the trace; the meter stops short of its end.
    seconds = static_cast<double>(t.lux.size()) / t.rate - 1.0;
    if (seconds <= 0.0) return {};
    return stepped::replay(trace, seconds, chip);
}

struct Stretch {
    double fromS = 0.0;
    spectrum::Peak peak;
    std::size_t beats = 0;  // the meter reported
    bool visible() const { return peak.prominence() >= visibleProminence; }
    double expected() const { return stretchS * peak.hz; }
};

// The criterion itself: a wave no bigger than the noise, under a drift 200 times its size, stands
// far above the threshold at its own frequency; white noise alone never reaches it.
TEST(PulseSpectrum, APeakStandsOutOfNoiseAndNoiseAloneShowsNone) {
    const double rate = 40.0;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    double highest = 0.0;
    for (int stretch = 0; stretch < 100; ++stretch) {
        std::vector<double> x(400);
        for (double &v : x) v = noise(rng);
        highest = std::max(highest, spectrum::pulsePeak(x, rate).prominence());
    }
    EXPECT_LT(highest, visibleProminence);

    std::vector<double> light(4800);
    for (std::size_t i = 0; i < light.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        light[i] =
            4000.0 + 200.0 * std::sin(2.0 * M_PI * 0.2 * t) + std::sin(2.0 * M_PI * 1.3 * t) + noise(rng);
    }
    const std::vector<double> pulse = spectrum::withoutDrift(light, rate, 0.5);
    const spectrum::Peak p = spectrum::pulsePeak({pulse.begin() + 2000, pulse.begin() + 2400}, rate);
    EXPECT_NEAR(p.hz, 1.3, 0.02);
    EXPECT_GT(p.prominence(), visibleProminence);
}

// One replay of a case judged stretch by stretch.
struct Verdict {
    std::size_t stretches = 0, visible = 0, judged = 0;  // judged: visible after a visible one
    std::size_t beatsThere = 0, beats = 0;               // in the judged stretches, and in all
    double expectedThere = 0.0;
    double fewest = 1.0, fewestAtS = 0.0;     // the smallest share of its expected beats a stretch had
    std::vector<std::string> shortfalls;      // the judged stretches under stretchShare, and why
    std::size_t noFinger = 0, noPulse = 0;    // lines said
    std::vector<double> noPulseWhileVisible;  // "no pulse" said within a judged stretch, s

    double overall() const {
        return expectedThere > 0.0 ? static_cast<double>(beatsThere) / expectedThere : 0.0;
    }
};

Verdict judge(const LightCase &c, int seed) {
    Verdict v;
    ScratchDir dir;
    double seconds = 0.0;
    const stepped::Replay replay = replayed(c, seed, dir, seconds);
    EXPECT_GT(seconds, 3.0 * stretchS) << "no light to replay";
    EXPECT_EQ(replay.fault, "");
    if (replay.conversions.size() < 2) {
        ADD_FAILURE() << "no conversions";
        return v;
    }
    const std::vector<Conversion> &conversions = replay.conversions;
    const RecordedReport report = stepped::metered(replay);
    v.beats = report.beats.size();
    v.noFinger = report.noFingerAt.size();
    v.noPulse = report.noPulseAt.size();

    std::vector<double> counts(conversions.size());
    for (std::size_t i = 0; i < conversions.size(); ++i) counts[i] = conversions[i].count;
    const double rate =
        static_cast<double>(conversions.size() - 1) / (conversions.back().endS - conversions.front().endS);
    const std::vector<double> pulse = spectrum::withoutDrift(counts, rate, PulseBand::lowHz);

    std::vector<Stretch> stretches;
    for (double from = 0.0; from + stretchS <= seconds; from += stretchS) {
        std::vector<double> part;
        for (std::size_t i = 0; i < conversions.size(); ++i)
            if (conversions[i].endS >= from && conversions[i].endS < from + stretchS)
                part.push_back(pulse[i]);
        Stretch s;
        s.fromS = from;
        s.peak = spectrum::pulsePeak(std::move(part), rate, PulseBand::lowHz, PulseBand::highHz);
        for (const BeatInfo &b : report.beats) s.beats += b.timeS >= from && b.timeS < from + stretchS;
        stretches.push_back(s);
    }
    v.stretches = stretches.size();

    // A pulse that has just appeared, as at the start, gives the meter a stretch to lock onto it.
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const Stretch &s = stretches[i];
        if (std::getenv("LUMIRO_SHOW_STRETCHES"))
            std::printf("  %5.0f s: peak %.2f Hz, %6.1f times the median, %zu beats (%.1f expected)\n",
                        s.fromS, s.peak.hz, s.peak.prominence(), s.beats, s.expected());
        v.visible += s.visible();
        if (i == 0 || !s.visible() || !stretches[i - 1].visible()) continue;
        ++v.judged;
        for (double t : report.noPulseAt)
            if (t >= s.fromS && t < s.fromS + stretchS) v.noPulseWhileVisible.push_back(t);
        v.beatsThere += s.beats;
        v.expectedThere += s.expected();
        const double share = static_cast<double>(s.beats) / s.expected();
        if (share < v.fewest) {
            v.fewest = share;
            v.fewestAtS = s.fromS;
        }
        if (share >= stretchShare) continue;
        std::string printed;
        for (const BeatInfo &b : report.beats) {
            if (b.timeS < s.fromS || b.timeS >= s.fromS + stretchS) continue;
            char text[48];
            std::snprintf(text, sizeof text, " %.2f (%.0f ms)", b.timeS, b.ibiMs);
            printed += text;
        }
        char text[160];
        std::snprintf(text, sizeof text,
                      "from %.0f s, a peak at %.2f Hz %.1f times the median: %zu beats:", s.fromS, s.peak.hz,
                      s.peak.prominence(), s.beats);
        v.shortfalls.push_back(text + printed);
    }
    char fewestText[64] = "";
    if (v.judged > 0)
        std::snprintf(fewestText, sizeof fewestText, ", fewest %.0f %% (from %.0f s)", 100.0 * v.fewest,
                      v.fewestAtS);
    std::printf(
        "%s (seed %d): pulse visible in %zu of %zu stretches, %zu judged (visible after a visible one): "
        "%zu beats of %.0f expected there (%.1f %%)%s; %zu beats in all\n",
        c.name, seed, v.visible, v.stretches, v.judged, v.beatsThere, v.expectedThere, 100.0 * v.overall(),
        fewestText, v.beats);
    return v;
}

class PulseVisibility : public ::testing::TestWithParam<LightCase> {};

TEST_P(PulseVisibility, BeatsComeOutWhereTheSpectrumShowsThePulse) {
    const LightCase &c = GetParam();
    if (c.missedBecause != nullptr && !std::getenv("LUMIRO_KNOWN_MISSES"))
        GTEST_SKIP() << "the detector misses beats here: " << c.missedBecause
                     << "; LUMIRO_KNOWN_MISSES=1 runs it";
    if (c.seeds == 1) {
        const Verdict v = judge(c, 1);
        if (c.share == 0.0) {
            EXPECT_EQ(v.visible, 0u) << "a peak where there is no pulse";
            EXPECT_LT(v.beats, 3u) << "beats where there is no pulse";
            // Said, and told apart from a missing finger.
            EXPECT_GT(v.noPulse, 0u);
            EXPECT_EQ(v.noFinger, 0u);
            return;
        }
        ASSERT_GT(v.judged, 0u) << "no stretch shows the pulse";
        for (const std::string &shortfall : v.shortfalls) ADD_FAILURE() << shortfall;
        for (double t : v.noPulseWhileVisible) ADD_FAILURE() << "no pulse at " << t << " s, where it shows";
        EXPECT_GE(v.overall(), overallShare);
        EXPECT_LE(v.overall(), 1.0 / overallShare);
        return;
    }
    // On the edge: over every draw together, the beats its stretches show, and nearly every
    // stretch keeps its 80 %.
    std::size_t judged = 0, kept = 0, beatsThere = 0;
    double expectedThere = 0.0;
    std::string shortfalls;
    for (int seed = 1; seed <= c.seeds; ++seed) {
        const Verdict v = judge(c, seed);
        ASSERT_GT(v.judged, 0u) << "no stretch shows the pulse (seed " << seed << ")";
        judged += v.judged;
        kept += v.judged - v.shortfalls.size();
        beatsThere += v.beatsThere;
        expectedThere += v.expectedThere;
        for (const std::string &shortfall : v.shortfalls)
            shortfalls += "\n  seed " + std::to_string(seed) + ": " + shortfall;
    }
    const double overall = static_cast<double>(beatsThere) / expectedThere;
    const double keptShare = static_cast<double>(kept) / static_cast<double>(judged);
    std::printf(
        "%s over %d noise draws: %zu beats of %.0f expected (%.1f %%); %zu of %zu judged stretches "
        "(%.0f %%) kept %.0f %% of their beats\n",
        c.name, c.seeds, beatsThere, expectedThere, 100.0 * overall, kept, judged, 100.0 * keptShare,
        100.0 * stretchShare);
    EXPECT_GE(overall, overallShare);
    EXPECT_LE(overall, 1.0 / overallShare);
    EXPECT_GE(keptShare, edgeStretchShare) << shortfalls;
}

// The recordings at four shares of the light, their drift at its own scale; synthetic fingers
// under drift five and ten times the pulse; steady light with count noise, and drift alone.
// Welltory 01's rate quickens within each breath: under 1 % of the light, whether a stretch of it
// keeps 80 % of its beats hangs on the count noise drawn, so it is judged over 12 draws. Measured
// over them: at 0.5 % 98 % of the beats, 92 % of the stretches kept; at 0.3 % 100 % and 98 %; at
// 0.2 % 96 % and 93 %.
const LightCase lightCases[] = {
    {"Bidmc01Share2Percent", 0, 0.02, 0, 0, 0, 1.0, 1.0, 1, nullptr},
    {"Bidmc01Share05Percent", 0, 0.005, 0, 0, 0, 1.0, 1.03, 1, nullptr},
    {"Bidmc01Share03Percent", 0, 0.003, 0, 0, 0, 1.0, 0.97, 1, nullptr},
    {"Bidmc01Share02Percent", 0, 0.002, 0, 0, 0, 1.0, 1.03, 1, nullptr},
    {"Welltory01Share2Percent", 1, 0.02, 0, 0, 0, 1.0, 1.0, 1, nullptr},
    {"Welltory01Share05Percent", 1, 0.005, 0, 0, 0, 1.0, 1.03, 12, nullptr},
    {"Welltory01Share03Percent", 1, 0.003, 0, 0, 0, 1.0, 0.97, 12, nullptr},
    {"Welltory01Share02Percent", 1, 0.002, 0, 0, 0, 1.0, 1.03, 12, nullptr},
    {"Welltory02Share2Percent", 2, 0.02, 0, 0, 0, 1.0, 1.0, 1, nullptr},
    {"Welltory02Share05Percent", 2, 0.005, 0, 0, 0, 1.0, 1.03, 1, nullptr},
    {"Welltory02Share03Percent", 2, 0.003, 0, 0, 0, 1.0, 0.97, 1, nullptr},
    {"Welltory02Share02Percent", 2, 0.002, 0, 0, 0, 1.0, 1.03, 1, nullptr},
    {"Welltory03Share2Percent", 3, 0.02, 0, 0, 0, 1.0, 1.0, 1, nullptr},
    {"Welltory03Share05Percent", 3, 0.005, 0, 0, 0, 1.0, 1.03, 1, nullptr},
    {"Welltory03Share03Percent", 3, 0.003, 0, 0, 0, 1.0, 0.97, 1, nullptr},
    {"Welltory03Share02Percent", 3, 0.002, 0, 0, 0, 1.0, 1.03, 1, nullptr},
    {"Welltory07Share2Percent", 7, 0.02, 0, 0, 0, 1.0, 1.0, 1, nullptr},
    {"Synthetic72Drift5TimesThePulse", -1, 0.004, 72, 0, 0.02, 1.0, 1.02, 1, nullptr},
    {"Synthetic58SwingingDrift5TimesThePulse", -1, 0.004, 58, 14, 0.02, 1.0, 0.98, 1, nullptr},
    {"Synthetic90Share02PercentDrift10Times", -1, 0.002, 90, 4, 0.02, 1.0, 1.02, 1, nullptr},
    {"SteadyLightCountNoise", -1, 0.0, 72, 0, 0.0, 2.0, 1.0, 1, nullptr},
    {"DriftOnly", -1, 0.0, 72, 0, 0.05, 1.0, 1.0, 1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Light, PulseVisibility, ::testing::ValuesIn(lightCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
