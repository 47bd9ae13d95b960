// The real pulsemeter on the simulated sensor with the stress figure: a rest that keeps a
// baseline, and a session against it; what a user sees on the console and in hrv/NAME/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/StressLine.h"
#include "stress/Baseline.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using protocol::StressLine;

const std::string program = std::string(LUMIRO_BIN_DIR) + "/pulsemeter";

// Through std::filesystem, which reads a folder with 64-bit offsets even where plain readdir() does
// not: a 32-bit build under an emulator on a 64-bit filesystem gets EOVERFLOW from readdir().
std::vector<std::string> filesIn(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name[0] != '.') names.push_back(name);
    }
    return names;
}

TEST(StressRun, ARestKeepsTheBaseline) {
    ScratchDir dir;
    ChildProcess rest(program, dir.path(), {{"LUMIRO_SIM", "hrv=40,noise=1"}},
                      {"--user", "ann", "--baseline", "90"});
    ASSERT_EQ(rest.waitExit(200s), 0) << rest.err();
    const std::vector<std::string> lines = rest.outLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("baseline kept rmssd ", 0), 0u) << lines.back();
    std::string problem;
    const std::optional<Baseline> b = Baseline::parse(readFile(dir.file("hrv/ann/baseline.txt")), &problem);
    ASSERT_TRUE(b) << problem;
    EXPECT_EQ(b->user, "ann");
    EXPECT_EQ(b->seconds, 90.0);
    EXPECT_GE(b->windows, Baseline::minWindows);
    EXPECT_NEAR(b->rateMean, 72.0, 2.0);
    EXPECT_GT(b->rmssdMs, 15.0);
    EXPECT_GT(b->intervals, 90u);
    // The beat lines are the meter's own, as without the figure.
    std::size_t beats = 0;
    for (const std::string &l : lines) beats += l.rfind("beat ", 0) == 0;
    EXPECT_GT(beats, 90u);
}

TEST(StressRun, ASessionAgainstTheBaselineKeepsItsFigures) {
    ScratchDir dir;
    Baseline b;
    b.user = "bob";
    b.date = "2026-12-26T01:02:03Z";
    b.seconds = 120.0;
    b.intervals = 140;
    b.quality = 0.95;
    b.windows = 12;
    b.lnRmssdMean = 3.4;
    b.lnRmssdSpread = 0.05;
    b.rateMean = 72.0;
    b.rateSpread = 0.5;
    b.rmssdMs = 30.0;
    ChildProcess none(program, dir.path(), {{"LUMIRO_SIM", "hrv=40"}},
                      {"--user", "bob", "--stress", "--seconds", "6"});
    ASSERT_EQ(none.waitExit(30s), 0) << none.err();
    ASSERT_GE(none.outLines().size(), 2u);
    EXPECT_EQ(none.outLines()[0].rfind("session session-", 0), 0u);
    EXPECT_EQ(none.outLines()[1], "baseline none");

    writeFile(dir.file("hrv/bob/baseline.txt"), b.format());
    ChildProcess session(program, dir.path(), {{"LUMIRO_SIM", "hrv=40,noise=1"}},
                         {"--user", "bob", "--stress", "--seconds", "75"});
    ASSERT_EQ(session.waitExit(200s), 0) << session.err();
    std::vector<StressLine> shown, withheld;
    for (const std::string &l : session.outLines()) {
        if (const StressLine s = StressLine::parse(l); s.kind == StressLine::Kind::reading)
            shown.push_back(s);
        else if (s.kind == StressLine::Kind::withheld)
            withheld.push_back(s);
    }
    ASSERT_GE(session.outLines().size(), 2u);
    const std::string stem = session.outLines()[0].substr(std::string("session ").size());
    EXPECT_EQ(session.outLines()[1], "baseline 2026-12-26T01:02:03Z rmssd 30.0 rate 72.0 windows 12");
    // One reading every 5 s (5 to 70 s; the run ends as the 75th second begins): withheld until
    // a minute of beats is in.
    EXPECT_EQ(shown.size() + withheld.size(), 14u);
    ASSERT_FALSE(withheld.empty());
    EXPECT_EQ(withheld.front().text, "too few normal intervals");
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().hasRelative);
    EXPECT_NEAR(shown.back().relative, 50.0, 20.0);
    EXPECT_NEAR(shown.back().rateBpm, 72.0, 2.0);

    const std::vector<std::string> files = filesIn(dir.file("hrv/bob"));
    const std::string csv = stem + ".csv";
    const std::string rr = stem + "-rr.txt";
    ASSERT_TRUE(fileExists(dir.file("hrv/bob/" + csv))) << csv;
    ASSERT_TRUE(fileExists(dir.file("hrv/bob/" + rr))) << rr;
    EXPECT_EQ(files.size(), 5u);  // the baseline and two sessions' two files
    const std::vector<std::string> rows = splitLines(readFile(dir.file("hrv/bob/" + csv)));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), StressLine::csvHeader);
    std::size_t rowsShown = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) rowsShown += rows[i].back() == ',';
    EXPECT_EQ(rows.size(), 1 + shown.size() + withheld.size());
    EXPECT_EQ(rowsShown, shown.size());
    // One normal interval a line, in ms, about 833 at 72 bpm.
    const std::vector<std::string> intervals = splitLines(readFile(dir.file("hrv/bob/" + rr)));
    EXPECT_GT(intervals.size(), 70u);
    for (const std::string &i : intervals) {
        const long ms = std::stol(i);
        EXPECT_GT(ms, 600);
        EXPECT_LT(ms, 1100);
    }
}

TEST(StressRun, RefusedCommandLines) {
    ScratchDir dir;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--user", "../x", "--stress"}, {"--stress"}, {"--user", "ann", "--baseline", "30"}}) {
        ChildProcess p(program, dir.path(), {{"LUMIRO_SIM", "1"}}, args);
        EXPECT_EQ(p.waitExit(10s), 2) << args[0];
        EXPECT_EQ(p.out(), "");
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
