/*
 * Pins the exact text of the meter's output, byte for byte: the console lines, the CSV rows and
 * the message for a CSV file that cannot be opened. The formatting functions are checked first on
 * a bare buffer, then whole reports are run against a console file in a scratch folder. Each of
 * those tests opens the console descriptor itself, lets the report go out of scope, closes the
 * descriptor and only then reads the console file back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "pulsemeter/BeatReport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScratchDir.h"

namespace {

// The defaults give a beat whose CSV flag stays empty, so a case names quality or normal only when
// it wants a flag.
BeatInfo beatAt(double timeS, double ibiMs, double bpm, double quality = 0.95, bool normal = true) {
    BeatInfo b;
    b.timeS = timeS;
    b.ibiMs = ibiMs;
    b.bpm = bpm;
    b.quality = quality;
    b.normal = normal;
    return b;
}

TEST(BeatReport, LinesAsTheUserSeesThem) {
    struct Case {
        BeatInfo beat;
        const char *line;
        const char *row;
    };
    // The values sit off round numbers to fix the rounding: 3.3336 s prints as 3.334 and 272.7 ms
    // as 273. The tie 1999.5 goes to 2000 whether halves round to even or away from zero. The flag
    // appears in the CSV row alone; the console line is the same with or without it.
    const Case cases[] = {
        {beatAt(3.3336, 833.4, 71.96, 0.974), "beat 3.334 ibi 833 bpm 72\n", "3.334,833,72,0.97,\n"},
        {beatAt(0.0, 272.7, 220.0, 0.5), "beat 0.000 ibi 273 bpm 220\n", "0.000,273,220,0.50,poor\n"},
        {beatAt(3600.5, 1999.5, 30.4, 0.9, false), "beat 3600.500 ibi 2000 bpm 30\n",
         "3600.500,2000,30,0.90,irregular\n"},
    };
    for (const Case &c : cases) {
        char line[96];
        BeatReport::formatBeat(line, sizeof line, c.beat);
        EXPECT_STREQ(line, c.line);
        BeatReport::formatCsvRow(line, sizeof line, c.beat);
        EXPECT_STREQ(line, c.row);
    }
    struct HrvCase {
        std::size_t beats, used;
        double quality;
        const char *line;
    };
    const HrvCase hrvCases[] = {
        {12, 11, 0.934, "hrv sdnn 42 rmssd 37 beats 12 used 11 quality 0.93\n"},
        {12, 9, 0.62, "hrv sdnn 42 rmssd 37 beats 12 used 9 quality 0.62 unreliable\n"},
    };
    for (const HrvCase &c : hrvCases) {
        char line[96];
        HrvSummary::Figures f;
        f.beats = c.beats;
        f.used = c.used;
        f.sdnnMs = 41.5;
        f.rmssdMs = 37.49;
        f.quality = c.quality;
        BeatReport::formatHrv(line, sizeof line, f);
        EXPECT_STREQ(line, c.line);
    }
}

TEST(BeatReport, WritesConsoleLinesAndTheCsvFile) {
    ScratchDir dir;
    // Earlier content must be gone afterwards: the expected file starts at the header row.
    writeFile(dir.file("beats.csv"), "old run\n");
    const int console = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(console, 0);
    {
        BeatReport report(dir.file("beats.csv"), console);
        report.beat(beatAt(1.25, 800.0, 75.0));
        HrvSummary::Figures f;
        f.beats = 2;
        f.used = 2;
        f.quality = 0.9;
        // The hrv line and the two notices go to the console only; the CSV expected below holds
        // just the two beats. The zeros for sdnn and rmssd come from the defaults of Figures.
        report.hrv(f);
        report.noFinger();
        report.noPulse();
        report.beat(beatAt(9.5, 1000.0, 60.0));
    }
    ::close(console);
    EXPECT_EQ(readFile(dir.file("console.txt")),
              "beat 1.250 ibi 800 bpm 75\nhrv sdnn 0 rmssd 0 beats 2 used 2 quality 0.90\nno finger\nno "
              "pulse\nbeat 9.500 "
              "ibi 1000 bpm 60\n");
    EXPECT_EQ(readFile(dir.file("beats.csv")),
              "time_s,ibi_ms,bpm,quality,flag\n1.250,800,75,0.95,\n9.500,1000,60,0.95,\n");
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
        // A success prints nothing itself but ends the stretch, so the next failure is reported
        // again.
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
    // Capturing starts before the report is constructed, so the message is caught whether opening
    // the file or writing the beat raises it.
    OutputCapture capturedErr(STDERR_FILENO);
    {
        BeatReport report(dir.file("no/such/folder/beats.csv"), console);
        report.beat(beatAt(1.0, 900.0, 67.0));
    }
    const std::string err = capturedErr.text();
    ::close(console);
    EXPECT_NE(err.find("open " + dir.file("no/such/folder/beats.csv") + ": No such file or directory"),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(dir.file("console.txt")), "beat 1.000 ibi 900 bpm 67\n");
}

}  // namespace
