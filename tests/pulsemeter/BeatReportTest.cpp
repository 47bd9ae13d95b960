#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "BeatReport.h"
#include "ChildProcess.h"
#include "OutputCapture.h"
#include "ScratchDir.h"

namespace {

TEST(BeatReport, LinesAsTheUserSeesThem) {
    struct Case {
        double timeS, ibiMs, bpm;
        const char *line;
        const char *row;
    };
    const Case cases[] = {
        {3.3336, 833.4, 71.96, "beat 3.334 ibi 833 bpm 72\n", "3.334,833,72\n"},
        {0.0, 272.7, 220.0, "beat 0.000 ibi 273 bpm 220\n", "0.000,273,220\n"},
        {3600.5, 1999.5, 30.4, "beat 3600.500 ibi 2000 bpm 30\n", "3600.500,2000,30\n"},
    };
    for (const Case &c : cases) {
        char line[96];
        BeatReport::formatBeat(line, sizeof line, c.timeS, c.ibiMs, c.bpm);
        EXPECT_STREQ(line, c.line);
        BeatReport::formatCsvRow(line, sizeof line, c.timeS, c.ibiMs, c.bpm);
        EXPECT_STREQ(line, c.row);
    }
    char line[96];
    HrvSummary::Figures f;
    f.beats = 12;
    f.sdnnMs = 41.5;
    f.rmssdMs = 37.49;
    BeatReport::formatHrv(line, sizeof line, f);
    EXPECT_STREQ(line, "hrv sdnn 42 rmssd 37 beats 12\n");
}

TEST(BeatReport, WritesConsoleLinesAndTheCsvFile) {
    ScratchDir dir;
    writeFile(dir.file("beats.csv"), "old run\n");
    const int console = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(console, 0);
    {
        BeatReport report(dir.file("beats.csv"), console);
        report.beat(1.25, 800.0, 75.0);
        HrvSummary::Figures f;
        f.beats = 2;
        report.hrv(f);
        report.noFinger();
        report.beat(9.5, 1000.0, 60.0);
    }
    ::close(console);
    EXPECT_EQ(
        readFile(dir.file("console.txt")),
        "beat 1.250 ibi 800 bpm 75\nhrv sdnn 0 rmssd 0 beats 2\nno finger\nbeat 9.500 ibi 1000 bpm 60\n");
    EXPECT_EQ(readFile(dir.file("beats.csv")), "time_s,ibi_ms,bpm\n1.250,800,75\n9.500,1000,60\n");
}

// A failing bus is said once per stretch of failed reads.
TEST(BeatReport, AFailingBusIsSaidOncePerStretch) {
    ScratchDir dir;
    const int console = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(console, 0);
    {
        BeatReport report(dir.file("beats.csv"), console);
        report.readFailed();
        report.readFailed();
        report.readSucceeded();
        report.readSucceeded();
        report.noFinger();
        report.readFailed();
        report.readFailed();
    }
    ::close(console);
    EXPECT_EQ(readFile(dir.file("console.txt")), "sensor read failed\nno finger\nsensor read failed\n");
}

TEST(BeatReport, UnwritableCsvLeavesTheConsoleGoing) {
    ScratchDir dir;
    const int console = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(console, 0);
    OutputCapture capturedErr(STDERR_FILENO);
    {
        BeatReport report(dir.file("no/such/folder/beats.csv"), console);
        report.beat(1.0, 900.0, 67.0);
    }
    const std::string err = capturedErr.text();
    ::close(console);
    EXPECT_NE(err.find("open " + dir.file("no/such/folder/beats.csv") + ": No such file or directory"),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(dir.file("console.txt")), "beat 1.000 ibi 900 bpm 67\n");
}

}  // namespace
