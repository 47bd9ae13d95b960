// The real pulsemeter on the simulated sensor: what a user sees on the console
// and in "beats.csv".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/PulseLine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriverTrace.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using protocol::PulseLine;

const std::string program = std::string(LUMIRO_BIN_DIR) + "/pulsemeter";

struct BeatLine {
    double timeS;
    long ibiMs, bpm;
};

// Parses a beat line, or returns false when the line is anything else or not exactly in form.
bool parseBeat(const std::string &line, BeatLine &b) {
    const PulseLine p = PulseLine::parse(line);
    if (p.kind != PulseLine::Kind::beat) return false;
    b = {p.timeS, std::lround(p.ibiMs), std::lround(p.bpm)};
    char again[96];
    PulseLine::formatBeat(again, sizeof again, p.timeS, p.ibiMs, p.bpm);
    return line + "\n" == again;
}

struct SetUp {
    const char *name;
    const char *sim;
    std::vector<std::string> traces;
};

void PrintTo(const SetUp &s, std::ostream *os) {
    *os << s.name;
}

// Power saving off, then gain before time from 25 ms at 1/8; the first setting with
// 2,000 counts wins, and dim light ends at 50 ms and gain 2, never slower.
const SetUp setUps[] = {
    {"BrightDaylightStaysLeastSensitive",
     "lux=20000,depth=0",
     {trace(0, 0), trace(3, 0), trace(0, 4096), trace(0, 4864)}},
    {"RoomLightTakesGainOne",
     "lux=1000,depth=0",
     {trace(0, 0), trace(3, 0), trace(0, 4096), trace(0, 4864), trace(0, 6912), trace(0, 768)}},
    {"DimLightEndsAt50msGainTwo",
     "lux=50,depth=0",
     {trace(0, 0), trace(3, 0), trace(0, 4096), trace(0, 4864), trace(0, 6912), trace(0, 768), trace(0, 2816),
      trace(0, 2560)}},
};

class PulsemeterSetUp : public ::testing::TestWithParam<SetUp> {};

// The register trace is shown on standard error with --verbose only; standard output holds
// nothing but the meter's own lines.
TEST_P(PulsemeterSetUp, ChoosesTheFastestSettingWithEnoughCounts) {
    ScratchDir dir;
    ChildProcess verbose(program, dir.path(), {{"LUMIRO_SIM", GetParam().sim}},
                         {"--seconds", "0.3", "--verbose"});
    ASSERT_EQ(verbose.waitExit(10s), 0) << verbose.err();
    EXPECT_EQ(verbose.out(), "");
    EXPECT_EQ(splitLines(verbose.err()), GetParam().traces);

    ChildProcess quiet(program, dir.path(), {{"LUMIRO_SIM", GetParam().sim}}, {"--seconds", "0.3"});
    ASSERT_EQ(quiet.waitExit(10s), 0) << quiet.err();
    EXPECT_EQ(quiet.out(), "");
    EXPECT_EQ(quiet.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Light, PulsemeterSetUp, ::testing::ValuesIn(setUps),
                         [](const auto &info) { return std::string(info.param.name); });

struct Finger {
    const char *name;
    const char *sim;
    double bpm;
};

void PrintTo(const Finger &f, std::ostream *os) {
    *os << f.name;
}

const Finger fingers[] = {
    {"Resting72", "bpm=72", 72},
    {"Racing150WithNoise", "bpm=150,noise=8", 150},
    {"Slow55InDimLight", "bpm=55,lux=50", 55},
    // The chip's own clock 5 % either side of nominal, and wandering: no beat added or dropped,
    // no interval stretched.
    {"ChipClock5PercentFast", "bpm=72,clock=0.95", 72},
    {"ChipClock5PercentSlowWandering", "bpm=72,clock=1.05,wander=0.02", 72},
};

class PulsemeterBeats : public ::testing::TestWithParam<Finger> {};

struct Gap {
    double fromS, toS;
};

// The conversions a run lost (the machine held it up past a conversion), as its sample log shows
// them: the steps in the samples' times wider than one and a half of their usual step.
std::vector<Gap> lostConversions(const std::string &samplesFile) {
    std::vector<double> times;
    for (const auto &line : splitLines(readFile(samplesFile))) {
        double t = 0.0;
        unsigned count = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "sample %lf %u", &t, &count), 2) << line;
        times.push_back(t);
    }
    std::vector<double> steps;
    for (std::size_t i = 1; i < times.size(); ++i) steps.push_back(times[i] - times[i - 1]);
    if (steps.empty()) return {};
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double period = sorted[sorted.size() / 2];
    std::vector<Gap> gaps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] > 1.5 * period) gaps.push_back({times[i], times[i + 1]});
    }
    return gaps;
}

TEST_P(PulsemeterBeats, BeatLinesHrvAndCsvFollowTheFinger) {
    const Finger &f = GetParam();
    ScratchDir dir;
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", f.sim}},
                       {"--seconds", "12", "--samples", "samples.txt"});
    ASSERT_EQ(meter.waitExit(30s), 0) << meter.err();

    // A machine busy enough to hold the run up loses conversions: a beat whose upstroke fell in
    // such a gap is flagged irregular, with the interval after it, and one lost in it leaves a
    // long interval, flagged too. Such intervals are no measure, and only they may be flagged
    // past the first few beats.
    const std::vector<Gap> gaps = lostConversions(dir.file("samples.txt"));
    auto gapBetween = [&gaps](double fromS, double toS) {
        return std::any_of(gaps.begin(), gaps.end(),
                           [=](const Gap &g) { return g.toS > fromS - 0.15 && g.fromS < toS + 0.15; });
    };
    std::vector<std::string> rows = splitLines(readFile(dir.file("beats.csv")));
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> flags(rows.size());
    std::vector<double> qualities(rows.size());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto third = rows[i].find(',', rows[i].find(',', rows[i].find(',') + 1) + 1);
        char flag[16] = "";
        EXPECT_GE(std::sscanf(rows[i].c_str() + third, ",%lf,%15s", &qualities[i], flag), 1) << rows[i];
        flags[i] = flag;
        rows[i] = rows[i].substr(0, third);
    }

    const std::vector<std::string> lines = meter.outLines();
    std::vector<BeatLine> beats;
    std::vector<std::string> csv = {"time_s,ibi_ms,bpm,quality,flag"};
    std::size_t hrvLines = 0;
    for (const auto &line : lines) {
        BeatLine b{};
        if (parseBeat(line, b)) {
            if (!beats.empty()) {
                EXPECT_GT(b.timeS, beats.back().timeS);
            }
            const std::size_t row = beats.size() + 1;
            const bool flagged = row < rows.size() && !flags[row].empty();
            // The first beat's interval and rate come from beats held from the start, unprinted.
            const bool gapFlagged = flagged && gapBetween(beats.empty() ? 0.0 : beats.back().timeS, b.timeS);
            if (gapFlagged) {
                // The rate is the last normal intervals', which a gap may have left few of.
                EXPECT_NEAR(static_cast<double>(b.bpm), f.bpm, f.bpm * 0.05) << line;
            } else {
                EXPECT_NEAR(static_cast<double>(b.bpm), f.bpm, 3.0) << line;
                EXPECT_NEAR(static_cast<double>(b.ibiMs), 60000.0 / f.bpm, 60000.0 / f.bpm * 0.05) << line;
            }
            // Past the first few beats, while the filter settles, the simulated beats are all
            // alike: trusted, though count noise on a fast pulse keeps a beat's likeness under 0.9
            // at times; a beat seen in part over a gap is no likeness.
            if (row > 4 && row < rows.size()) {
                EXPECT_TRUE(!flagged || gapFlagged)
                    << line << ": flagged " << flags[row] << " away from any gap";
                if (!gapFlagged) {
                    EXPECT_GE(qualities[row], 0.8) << line;
                }
            }
            beats.push_back(b);
            char text[64];
            std::snprintf(text, sizeof text, "%.3f,%ld,%ld", b.timeS, b.ibiMs, b.bpm);
            csv.push_back(text);
            continue;
        }
        const PulseLine p = PulseLine::parse(line);
        ASSERT_EQ(p.kind, PulseLine::Kind::hrv) << line;
        const auto sdnn = static_cast<unsigned long>(p.sdnnMs);
        const auto k = static_cast<unsigned long>(p.beats), used = static_cast<unsigned long>(p.used);
        const double quality = p.quality;
        EXPECT_FALSE(p.unreliable) << line;
        char again[128];
        PulseLine::formatHrv(again, sizeof again, p.sdnnMs, p.rmssdMs, k, used, quality, true);
        EXPECT_EQ(line + "\n", again);
        EXPECT_LT(sdnn, 30u);  // the simulated pulse is regular
        EXPECT_GE(k, 3u);
        EXPECT_LE(used, k);
        EXPECT_GE(quality, 0.8) << "the simulated beats are all alike: trusted";
        ++hrvLines;
    }
    EXPECT_EQ(hrvLines, 1u);  // at 10 s
    ASSERT_FALSE(beats.empty());
    double sum = 0.0;
    for (const BeatLine &b : beats) sum += static_cast<double>(b.ibiMs);
    EXPECT_NEAR(sum / static_cast<double>(beats.size()), 60000.0 / f.bpm, 60000.0 / f.bpm * 0.01)
        << "the mean interval";
    EXPECT_LT(beats.front().timeS, 7.0);
    EXPECT_GE(static_cast<double>(beats.size()), (12.0 - beats.front().timeS) * f.bpm / 60.0 - 2.0);
    // The CSV repeats each beat line; its quality and flag columns are checked above.
    EXPECT_EQ(rows, csv);
}

INSTANTIATE_TEST_SUITE_P(Fingertips, PulsemeterBeats, ::testing::ValuesIn(fingers),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PulsemeterNoFinger, DarkCoverIsSaidWithinASecond) {
    ScratchDir dir;
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "lux=1"}}, {"--seconds", "3"});
    ASSERT_EQ(meter.waitExit(10s), 0) << meter.err();
    EXPECT_EQ(meter.outLines(), std::vector<std::string>{"no finger"});
    EXPECT_EQ(readFile(dir.file("beats.csv")), "time_s,ibi_ms,bpm,quality,flag\n");
}

TEST(PulsemeterNoFinger, SteadyLightWithoutPulseIsNoPulseOnce) {
    ScratchDir dir;
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "depth=0,noise=3"}}, {"--seconds", "11.5"});
    ASSERT_EQ(meter.waitExit(30s), 0) << meter.err();
    EXPECT_EQ(meter.outLines(), std::vector<std::string>{"no pulse"});
}

// Every read failing on the bus (a loose wire) gives counts of 65535: that is the bus, said
// once, not a finger in too much light.
TEST(PulsemeterNoFinger, ABusThatFailsEveryReadIsSensorReadFailed) {
    ScratchDir dir;
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "fail=read"}}, {"--seconds", "3"});
    ASSERT_EQ(meter.waitExit(10s), 0) << meter.err();
    EXPECT_EQ(meter.outLines(), std::vector<std::string>{"sensor read failed"});
}

// The sensor stops answering for 3 s mid-run (a loose wire): no sample, beat, interval or
// figure comes from the fault or spans it, and the beats come back after it.
TEST(PulsemeterNoFinger, ASensorThatStopsAnsweringInventsNoBeat) {
    ScratchDir dir;
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=72,fail=read,failafter=6s,failfor=3s"}},
                       {"--seconds", "22", "--samples", "samples.txt"});
    ASSERT_EQ(meter.waitExit(60s), 0) << meter.err();
    // The fault as the samples show it: the one long gap in their times.
    double last = 0.0, gapFrom = 0.0, gapTo = 0.0;
    for (const auto &line : splitLines(readFile(dir.file("samples.txt")))) {
        double t = 0.0;
        unsigned count = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "sample %lf %u", &t, &count), 2) << line;
        if (t - last > gapTo - gapFrom) {
            gapFrom = last;
            gapTo = t;
        }
        last = t;
    }
    EXPECT_GE(gapTo - gapFrom, 2.8) << "samples from " << gapFrom << " to " << gapTo << " s";
    EXPECT_LE(gapTo - gapFrom, 3.3) << "samples from " << gapFrom << " to " << gapTo << " s";

    std::size_t after = 0;
    double lastBeatS = 0.0;
    for (const auto &line : meter.outLines()) {
        BeatLine b{};
        if (parseBeat(line, b)) {
            EXPECT_TRUE(b.timeS <= gapFrom || b.timeS - static_cast<double>(b.ibiMs) / 1000.0 >= gapTo - 0.01)
                << line << ": the fault is " << gapFrom << " to " << gapTo << " s";
            after += b.timeS > gapTo;
            lastBeatS = b.timeS;
        } else if (line.rfind("hrv ", 0) == 0 && lastBeatS > gapFrom) {
            // Said at the end of a 10 s period that began after the fault: a beat or so past it.
            EXPECT_GE(lastBeatS, gapTo + 8.5) << line;
        }
    }
    EXPECT_GE(after, 10u) << meter.out();
    const auto lines = meter.outLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "sensor read failed"), 1) << meter.out();
}

// Under a file-size limit (as on a full disc) the beat lines and the CSV rows are kept whole or
// not at all, each refusal is said once, and the status says records were lost. It died of
// SIGXFSZ without a word, a beat line and a row torn.
TEST(PulsemeterFullDisc, WholeLinesOrNoneUnderAFileSizeLimit) {
    const std::string prlimit = "/usr/bin/prlimit";
    if (!fileExists(prlimit)) GTEST_SKIP() << "no " << prlimit;
    ScratchDir dir;
    // The limit holds for the captured standard streams too: the notes need 150 bytes.
    ChildProcess meter(prlimit, dir.path(), {{"LUMIRO_SIM", "bpm=90"}},
                       {"--fsize=300", program, "--seconds", "14"});
    EXPECT_EQ(meter.waitExit(60s), 1) << meter.err();
    EXPECT_EQ(meter.err(),
              "write standard output: File too large, lines it cannot take whole are left out\n"
              "write beats.csv: File too large, lines it cannot take whole are left out\n");
    const std::string out = meter.out();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << out;
    for (const auto &line : splitLines(out)) {
        BeatLine b{};
        EXPECT_TRUE(parseBeat(line, b) || line.rfind("hrv sdnn ", 0) == 0) << line;
    }
    const std::string csv = readFile(dir.file("beats.csv"));
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n') << csv;
    const std::vector<std::string> rows = splitLines(csv);
    EXPECT_GE(rows.size(), 5u) << csv;
    for (const auto &row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 4) << row;
}

// beats.csv and the sample log planted as links to someone else's files (they were overwritten):
// neither is followed; the beats still show, and the status says their records were not kept.
TEST(PulsemeterFullDisc, LinksInTheFolderAreNotFollowed) {
    ScratchDir dir;
    ScratchDir elsewhere;
    writeFile(elsewhere.file("precious"), "keep me\n");
    ASSERT_EQ(::symlink(elsewhere.file("precious").c_str(), dir.file("beats.csv").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.file("precious").c_str(), dir.file("samples.txt").c_str()), 0);
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=90"}},
                       {"--seconds", "8", "--samples", "samples.txt"});
    EXPECT_EQ(meter.waitExit(30s), 1) << meter.err();
    EXPECT_EQ(readFile(elsewhere.file("precious")), "keep me\n");
    EXPECT_EQ(meter.err(),
              "open beats.csv: Too many levels of symbolic links\n"
              "open samples.txt: Too many levels of symbolic links\n");
    std::size_t beats = 0;
    for (const auto &line : meter.outLines()) beats += line.rfind("beat ", 0) == 0;
    EXPECT_GE(beats, 3u) << meter.out();
}

// The files a run left in the folder (the test's own capture files start with a dot).
// Through std::filesystem, which reads a folder with 64-bit offsets even where plain readdir() does
// not: a 32-bit build under an emulator on a 64-bit filesystem gets EOVERFLOW from readdir().
std::set<std::string> filesIn(const std::string &folder) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name[0] != '.') names.insert(name);
    }
    return names;
}

const std::string csvHeader = "time_s,ibi_ms,bpm,quality,flag\n";

// A second run in a folder keeps the first run's beats under the time of their last change, says
// so in one line, and writes its own beats.csv; a run that left no beats is not kept.
TEST(PulsemeterEarlierRun, ASecondRunKeepsTheFirstRunsBeats) {
    ScratchDir dir;
    ChildProcess first(program, dir.path(), {{"LUMIRO_SIM", "bpm=90"}}, {"--seconds", "8"});
    ASSERT_EQ(first.waitExit(30s), 0) << first.err();
    const std::string beats = readFile(dir.file("beats.csv"));
    ASSERT_GT(splitLines(beats).size(), 2u) << beats;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("beats.csv").c_str(), &st), 0);
    std::tm utc{};
    gmtime_r(&st.st_mtime, &utc);
    char kept[64];
    std::strftime(kept, sizeof kept, "beats-%Y%m%d-%H%M%S.csv", &utc);

    ChildProcess second(program, dir.path(), {{"LUMIRO_SIM", "bpm=90"}, {"TZ", "UTC"}}, {"--seconds", "0.3"});
    ASSERT_EQ(second.waitExit(10s), 0) << second.err();
    EXPECT_EQ(second.err(), std::string("beats.csv: the earlier run's beats kept as ") + kept + "\n");
    EXPECT_EQ(readFile(dir.file(kept)), beats);
    EXPECT_EQ(readFile(dir.file("beats.csv")), csvHeader);

    ChildProcess third(program, dir.path(), {{"LUMIRO_SIM", "bpm=90"}, {"TZ", "UTC"}}, {"--seconds", "0.3"});
    ASSERT_EQ(third.waitExit(10s), 0) << third.err();
    EXPECT_EQ(third.err(), "");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"beats.csv", kept}));
}

// What a folder may hold before a run, all last changed at 2026-01-01 00:00:00 UTC.
struct EarlierFile {
    const char *name;
    std::string beats;         // beats.csv before the run
    std::string alreadyKept;   // beats-20260101-000000.csv before the run, when not empty
    const char *expectedKept;  // the name beats.csv is kept as, or nullptr
};

TEST(PulsemeterEarlierRun, KeptUnderAFreeNameUnlessItHoldsNoBeats) {
    const std::string rows = csvHeader + "1.250,800,75,0.99,\n";
    const EarlierFile cases[] = {
        {"empty", "", "", nullptr},
        {"header alone", csvHeader, "", nullptr},
        {"beats", rows, "", "beats-20260101-000000.csv"},
        {"a line of the user's", "my notes\n", "", "beats-20260101-000000.csv"},
        {"its name taken", rows, "someone's\n", "beats-20260101-000000-2.csv"},
    };
    for (const EarlierFile &c : cases) {
        ScratchDir dir;
        writeFile(dir.file("beats.csv"), c.beats);
        if (!c.alreadyKept.empty()) writeFile(dir.file("beats-20260101-000000.csv"), c.alreadyKept);
        const timespec changed[2] = {{1767225600, 0}, {1767225600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("beats.csv").c_str(), changed, 0), 0);
        ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=90"}, {"TZ", "UTC"}},
                           {"--seconds", "0.3"});
        ASSERT_EQ(meter.waitExit(10s), 0) << c.name << ": " << meter.err();
        EXPECT_EQ(readFile(dir.file("beats.csv")), csvHeader) << c.name;
        std::set<std::string> expected{"beats.csv"};
        if (!c.alreadyKept.empty()) expected.insert("beats-20260101-000000.csv");
        if (c.expectedKept) {
            expected.insert(c.expectedKept);
            EXPECT_EQ(meter.err(),
                      std::string("beats.csv: the earlier run's beats kept as ") + c.expectedKept + "\n")
                << c.name;
            EXPECT_EQ(readFile(dir.file(c.expectedKept)), c.beats) << c.name;
        } else {
            EXPECT_EQ(meter.err(), "") << c.name;
        }
        if (!c.alreadyKept.empty()) {
            EXPECT_EQ(readFile(dir.file("beats-20260101-000000.csv")), c.alreadyKept) << c.name;
        }
        EXPECT_EQ(filesIn(dir.path()), expected) << c.name;
    }
}

TEST(PulsemeterStop, SigintAndSigtermEndTheRunCleanly) {
    for (int sig : {SIGINT, SIGTERM}) {
        ScratchDir dir;
        ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=90"}});
        ASSERT_TRUE(meter.waitForOutput(
            [](const std::string &out) { return out.find("beat ") != std::string::npos; }, 15s))
            << meter.err();
        meter.signal(sig);
        EXPECT_EQ(meter.waitExit(5s), 0) << sig;
        std::size_t beatLines = 0;
        for (const auto &line : meter.outLines()) beatLines += line.rfind("beat ", 0) == 0;
        EXPECT_EQ(splitLines(readFile(dir.file("beats.csv"))).size(), beatLines + 1) << sig;
    }
}

// Stopped and continued again and again mid-run (as a busy machine holds it up), the meter loses
// the conversions the chip made meanwhile. Every interval it calls normal is still the finger's:
// a beat whose upstroke it could not see whole is flagged irregular, with the interval after it.
// Held over the gap, the last count put such a beat up to 60 ms off.
TEST(PulsemeterStop, StoppedAndContinuedItCallsNoMistimedIntervalNormal) {
    ScratchDir dir;
    ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=120,noise=2"}},
                       {"--seconds", "16", "--samples", "samples.txt"});
    ASSERT_TRUE(meter.waitForOutput(
        [](const std::string &out) { return out.find("beat ") != std::string::npos; }, 20s))
        << meter.err();
    // Two to six conversions at a time, at every phase of the 500 ms beat.
    for (int i = 0; i < 24; ++i) {
        std::this_thread::sleep_for(230ms);
        meter.signal(SIGSTOP);
        std::this_thread::sleep_for(i % 2 == 0 ? 60ms : 150ms);
        meter.signal(SIGCONT);
    }
    ASSERT_EQ(meter.waitExit(60s), 0) << meter.err();

    // The stops as the samples show them: steps in their times wider than a conversion.
    std::size_t gaps = 0;
    double last = 0.0;
    for (const auto &line : splitLines(readFile(dir.file("samples.txt")))) {
        double t = 0.0;
        unsigned count = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "sample %lf %u", &t, &count), 2) << line;
        gaps += t - last > 0.04;
        last = t;
    }
    EXPECT_GE(gaps, 20u);
    const std::vector<std::string> rows = splitLines(readFile(dir.file("beats.csv")));
    std::size_t normal = 0, flagged = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        double t = 0.0, quality = 0.0;
        long ibi = 0, bpm = 0;
        char flag[16] = "";
        ASSERT_GE(std::sscanf(rows[i].c_str(), "%lf,%ld,%ld,%lf,%15s", &t, &ibi, &bpm, &quality, flag), 4)
            << rows[i];
        if (std::string(flag) == "irregular") {
            ++flagged;
            continue;
        }
        ++normal;
        EXPECT_NEAR(static_cast<double>(ibi), 500.0, 25.0) << rows[i];
    }
    EXPECT_GE(normal, 8u) << readFile(dir.file("beats.csv"));
    EXPECT_GE(flagged, 1u) << readFile(dir.file("beats.csv"));
}

// Sample lines "sample T COUNT", one per conversion, T stepping by the sample period.
std::vector<std::string> sampleLines(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines) {
        if (l.rfind("sample ", 0) == 0) out.push_back(l);
    }
    return out;
}

void expectSteadySamples(const std::vector<std::string> &lines, double seconds) {
    ASSERT_GT(lines.size(), 2u);
    double first = -1.0, last = 0.0;
    std::vector<double> steps;
    for (const auto &line : lines) {
        double t = 0.0;
        unsigned count = 0;
        char rest = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "sample %lf %u%c", &t, &count, &rest), 2) << line;
        EXPECT_GT(count, 100u) << line;
        if (first < 0) {
            first = t;
        } else {
            steps.push_back(t - last);
        }
        EXPECT_GE(t, last) << line;
        last = t;
    }
    EXPECT_EQ(first, 0.0);
    // Times are the conversions' ends: 25 or 50 ms apart, over the whole run. A machine busy for
    // longer than a conversion loses the ones the chip made meanwhile, which leaves a wider step.
    std::sort(steps.begin(), steps.end());
    const double period = steps[steps.size() / 2];
    EXPECT_TRUE(std::abs(period - 0.025) < 0.001 || std::abs(period - 0.05) < 0.002) << period;
    EXPECT_GE(static_cast<double>(lines.size()), 0.8 * seconds / period);
    EXPECT_NEAR(last, seconds, 2 * period);
}

TEST(PulsemeterSamples, EveryConversionToStandardOutputOrAFile) {
    {
        ScratchDir dir;
        ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=72"}},
                           {"--seconds", "2", "--samples", "-"});
        ASSERT_EQ(meter.waitExit(15s), 0) << meter.err();
        expectSteadySamples(sampleLines(meter.outLines()), 2.0);
    }
    {
        ScratchDir dir;
        ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=72"}},
                           {"--seconds", "2", "--samples", "samples.txt"});
        ASSERT_EQ(meter.waitExit(15s), 0) << meter.err();
        EXPECT_TRUE(sampleLines(meter.outLines()).empty());
        const auto lines = splitLines(readFile(dir.file("samples.txt")));
        EXPECT_EQ(sampleLines(lines).size(), lines.size());
        expectSteadySamples(lines, 2.0);
    }
    {
        // A file asked for that cannot be made: the beats go on, and the status says it is missing.
        ScratchDir dir;
        ChildProcess meter(program, dir.path(), {{"LUMIRO_SIM", "bpm=72"}},
                           {"--seconds", "6", "--samples", "none/samples.txt"});
        EXPECT_EQ(meter.waitExit(30s), 1);
        EXPECT_EQ(meter.err(), "open none/samples.txt: No such file or directory\n");
        EXPECT_GE(splitLines(readFile(dir.file("beats.csv"))).size(), 2u);
    }
}

TEST(PulsemeterFailures, BadCommandLineAndMissingSensor) {
    ScratchDir dir;
    ChildProcess bad(program, dir.path(), {{"LUMIRO_SIM", "1"}}, {"--seconds", "soon"});
    EXPECT_EQ(bad.waitExit(10s), 2);
    EXPECT_EQ(bad.out(), "");
    EXPECT_NE(bad.err().find("usage: pulsemeter [--seconds N]"), std::string::npos) << bad.err();

    ChildProcess missing(program, dir.path(), {{"LUMIRO_SIM", "fail=setup"}});
    EXPECT_EQ(missing.waitExit(10s), 1);
    EXPECT_EQ(missing.out(), "");
    EXPECT_NE(missing.err().find("no sensor at 0x48"), std::string::npos) << missing.err();
}

}  // namespace
