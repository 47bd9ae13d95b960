/*
 * Checks the stress lines of the pulse meter and the names of the files a session leaves. Lines
 * are parsed into a StressLine, compared field by field and formatted back to the same text; other
 * lines must come out as a kind that formats to nothing. Parsed readings are then turned into CSV
 * rows, which must have as many fields as the header. The last test covers session names, dates
 * and paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "protocol/StressFiles.h"
#include "protocol/StressLine.h"

namespace {

using protocol::StressLine;
using Kind = StressLine::Kind;

// Each line as the pulse meter prints it: read, then written again the same.
TEST(StressLine, EveryLineReadsAndIsWrittenAgainTheSame) {
    // One line and what it must parse to. The meaning of a, b and n depends on the kind, and text
    // holds whatever words the kind carries: a reason, a session name or a date.
    struct Case {
        const char *line;
        Kind kind;
        const char *text;
        double a, b;    // reading: rmssd, relative (-1: none); baselines: rmssd, rate
        std::size_t n;  // reading: intervals; baselines: windows
    };
    const Case cases[] = {
        {"stress 125.000 rmssd 41.2 ln_rmssd 3.718 sdnn 50.1 si 85.3 sqrt_si 9.24 rate 68.1 relative 54 "
         "quality 0.92 intervals 70",
         Kind::reading, "", 41.2, 54, 70},
        {"stress 125.000 rmssd 41.2 ln_rmssd 3.718 sdnn 50.1 si 85.3 sqrt_si 9.24 rate 68.1 relative none "
         "quality 0.92 intervals 70",
         Kind::reading, "", 41.2, -1, 70},
        {"stress 5.000 withheld too few normal intervals", Kind::withheld, "too few normal intervals", 0, 0,
         0},
        {"stress 65.000 withheld no finger", Kind::withheld, "no finger", 0, 0, 0},
        {"session session-20261226-013555", Kind::session, "session-20261226-013555", 0, 0, 0},
        {"baseline none", Kind::noBaseline, "", 0, 0, 0},
        {"baseline 2026-12-26T01:02:03Z rmssd 30.0 rate 72.0 windows 12", Kind::baseline,
         "2026-12-26T01:02:03Z", 30, 72, 12},
        {"baseline kept rmssd 34.5 ln_rmssd 3.541 rate 72.1 si 250.3 windows 13 intervals 141 quality 0.97",
         Kind::baselineKept, "", 34.5, 72.1, 13},
        {"baseline not kept: 4 trusted readings, 6 needed", Kind::baselineNotKept,
         "4 trusted readings, 6 needed", 0, 0, 0},
        {"baseline not kept: the rest was cut short", Kind::baselineNotKept, "the rest was cut short", 0, 0,
         0},
    };
    for (const Case &c : cases) {
        const StressLine s = StressLine::parse(c.line);
        // The kind decides which fields are set, so a wrong one ends the test before they are
        // compared.
        ASSERT_EQ(s.kind, c.kind) << c.line;
        EXPECT_EQ(s.text, c.text) << c.line;
        // The table's lines lack the newline that format() adds.
        EXPECT_EQ(s.format(), std::string(c.line) + "\n");
        switch (c.kind) {
            case Kind::reading:
                // The two reading rows differ in nothing but relative, so the other numbers are
                // written here instead of in the table.
                EXPECT_DOUBLE_EQ(s.timeS, 125.0);
                EXPECT_DOUBLE_EQ(s.rmssdMs, c.a);
                EXPECT_DOUBLE_EQ(s.lnRmssd, 3.718);
                EXPECT_DOUBLE_EQ(s.sdnnMs, 50.1);
                EXPECT_DOUBLE_EQ(s.stressIndex, 85.3);
                EXPECT_DOUBLE_EQ(s.sqrtStressIndex, 9.24);
                EXPECT_DOUBLE_EQ(s.rateBpm, 68.1);
                // The table's -1 stands for "relative none", which the parser reports through
                // hasRelative; the number itself is then left unchecked.
                EXPECT_EQ(s.hasRelative, c.b >= 0);
                if (c.b >= 0) {
                    EXPECT_DOUBLE_EQ(s.relative, c.b);
                }
                EXPECT_DOUBLE_EQ(s.quality, 0.92);
                EXPECT_EQ(s.intervals, c.n);
                break;
            case Kind::baseline:
            case Kind::baselineKept:
                EXPECT_DOUBLE_EQ(s.rmssdMs, c.a) << c.line;
                EXPECT_DOUBLE_EQ(s.rateBpm, c.b) << c.line;
                EXPECT_EQ(s.windows, c.n) << c.line;
                break;
            default:
                break;
        }
    }
    // Fields the line gains later, or in another order, do not hide the ones read.
    const StressLine more = StressLine::parse(
        "stress 5.0 quality 0.9 intervals 40 rmssd 20 ln_rmssd 3 sdnn 20 si 100 sqrt_si 10 rate 70 relative "
        "61 "
        "pnn50 0.1");
    EXPECT_EQ(more.kind, Kind::reading);
    // Here relative comes last of the known fields, after quality and intervals, and is followed
    // by the unknown pnn50, so finding 61 shows that fields are looked up by name.
    EXPECT_DOUBLE_EQ(more.relative, 61);
}

// Several lines are a correct one with a single thing amiss: "relative" without its value, no
// relative at all, or a session name of two words. A half-read line must not pass as a reading
// with some fields unset.
TEST(StressLine, OtherLinesAreNotStressLines) {
    for (const char *line :
         {"", "beat 1.0 ibi 800 bpm 75", "no finger", "stress", "stress x rmssd 3", "stress 5.0 withheld",
          "stress 5.0 rmssd 4",
          "stress 5.0 rmssd 41.2 ln_rmssd 3.7 sdnn 50 si 85 sqrt_si 9 rate 68 relative "
          "quality 0.9 intervals 70",
          "stress 5.0 rmssd 41.2 ln_rmssd 3.7 sdnn 50 si 85 sqrt_si 9 rate 68 quality 0.9 intervals 70",
          "session", "session a b", "baseline", "baseline 2026-12-26 rmssd 30", "baseline kept",
          "sessions x"}) {
        const StressLine s = StressLine::parse(line);
        EXPECT_EQ(s.kind, Kind::other) << line;
        // Formatting gives nothing for such a line, so it cannot be written back as if it had been
        // understood.
        EXPECT_EQ(s.format(), "") << line;
    }
}

TEST(StressLine, ReadingsAsTheSessionsCsvRows) {
    StressLine s = StressLine::parse(
        "stress 125.000 rmssd 41.2 ln_rmssd 3.718 sdnn 50.1 si 85.3 sqrt_si 9.24 rate 68.1 relative 54 "
        "quality 0.92 intervals 70");
    EXPECT_EQ(s.csvRow(), "125.000,60,41.2,3.718,50.1,85.3,9.24,68.1,54,0.92,70,\n");
    // Without a relative value the column stays but is empty, hence the two commas after 68.1;
    // dropping it would shift the columns that follow.
    s.hasRelative = false;
    EXPECT_EQ(s.csvRow(), "125.000,60,41.2,3.718,50.1,85.3,9.24,68.1,,0.92,70,\n");
    StressLine w = StressLine::parse("stress 5.000 withheld too few normal intervals");
    // A withheld line carries no quality or intervals, so both are set by hand before the row is
    // made; 0.5 is written as 0.50.
    w.quality = 0.5;
    w.intervals = 3;
    // The eight measured columns, from rmssd to relative, stay empty, and the reason fills the
    // last one, which is empty in a reading's row.
    EXPECT_EQ(w.csvRow(), "5.000,60,,,,,,,,0.50,3,too few normal intervals\n");
    // As many fields in every row as in the header.
    const auto fields = [](const std::string &row) { return std::count(row.begin(), row.end(), ','); };
    EXPECT_EQ(fields(s.csvRow()), fields(StressLine::csvHeader));
    EXPECT_EQ(fields(w.csvRow()), fields(StressLine::csvHeader));
    // Kinds other than readings and withheld ones, such as this baseline, add no row.
    EXPECT_EQ(StressLine::parse("baseline none").csvRow(), "");
}

TEST(StressFiles, NamesOfASession) {
    namespace files = protocol::stress_files;
    // 2026-12-26 01:02:03 UTC.
    const long long t = 1798246923;
    EXPECT_EQ(files::sessionName(t), "session-20261226-010203");
    EXPECT_EQ(files::isoDate(t), "2026-12-26T01:02:03Z");
    EXPECT_EQ(files::baselinePath("/d", "ann"), "/d/hrv/ann/baseline.txt");
    // A name may carry a number, here 2 and 9, before its ending. The plain file ends in .csv and
    // the one with -rr in .txt.
    for (const char *good : {"session-20261226-010203.csv", "session-20261226-010203-rr.txt",
                             "session-20261226-010203-2.csv", "session-20261226-010203-9-rr.txt"})
        EXPECT_TRUE(files::isSessionFile(good)) << good;
    // Each is one step from a good name: a date of seven digits, a swapped ending, the number 10,
    // or a path before or after the name.
    for (const char *bad : {"baseline.txt", "session-2026122-010203.csv", "session-20261226-010203.txt",
                            "session-20261226-010203.csv/x", "../session-20261226-010203.csv",
                            "session-20261226-010203-10.csv", "session-20261226-010203-rr.csv"})
        EXPECT_FALSE(files::isSessionFile(bad)) << bad;
}

}  // namespace
