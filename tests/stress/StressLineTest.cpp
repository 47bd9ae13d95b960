/*
 * Checks the text forms of a stress reading and the names its files get. One filled-in line goes
 * out through format and back through parse, and its exact text and CSV row are pinned as well,
 * both for a reading with figures and for a withheld one. Malformed lines and file names must be
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "stress/StressFiles.h"
#include "stress/StressLine.h"

namespace {

// Each value has no more decimals than format writes, so the round trip can compare exactly. The
// relative figure is set even when the flag is false, to show that the flag alone decides whether
// it is written.
StressLine shown(bool relative) {
    StressLine s;
    s.timeS = 125.0;
    s.rmssdMs = 41.2;
    s.lnRmssd = 3.718;
    s.sdnnMs = 50.1;
    s.stressIndex = 85.3;
    s.sqrtStressIndex = 9.24;
    s.rateBpm = 68.1;
    s.hasRelative = relative;
    s.relative = 54.0;
    s.quality = 0.92;
    s.intervals = 70;
    return s;
}

TEST(StressLine, RoundTrips) {
    for (bool relative : {true, false}) {
        const StressLine s = shown(relative);
        const std::string text = s.format();
        const std::optional<StressLine> back = StressLine::parse(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->withheld, "");
        EXPECT_DOUBLE_EQ(back->timeS, 125.0);
        EXPECT_DOUBLE_EQ(back->rmssdMs, 41.2);
        EXPECT_DOUBLE_EQ(back->lnRmssd, 3.718);
        EXPECT_DOUBLE_EQ(back->sdnnMs, 50.1);
        EXPECT_DOUBLE_EQ(back->stressIndex, 85.3);
        EXPECT_DOUBLE_EQ(back->sqrtStressIndex, 9.24);
        EXPECT_DOUBLE_EQ(back->rateBpm, 68.1);
        EXPECT_EQ(back->hasRelative, relative);
        // Without the flag the text says "relative none", so the 54 is lost and parse leaves 0.
        EXPECT_DOUBLE_EQ(back->relative, relative ? 54.0 : 0.0);
        EXPECT_DOUBLE_EQ(back->quality, 0.92);
        EXPECT_EQ(back->intervals, 70u);
    }
    EXPECT_EQ(
        shown(false).format(),
        "stress 125.000 rmssd 41.2 ln_rmssd 3.718 sdnn 50.1 si 85.3 sqrt_si 9.24 rate 68.1 relative none "
        "quality 0.92 intervals 70\n");
    EXPECT_EQ(shown(true).csvRow(), "125.000,60,41.2,3.718,50.1,85.3,9.24,68.1,54,0.92,70,\n");

    StressLine w;
    w.timeS = 5.0;
    w.withheld = "too few normal intervals";
    w.quality = 0.5;
    w.intervals = 3;
    EXPECT_EQ(w.format(), "stress 5.000 withheld too few normal intervals\n");
    // The row keeps its columns: seven empty figures, then quality and intervals, which the text
    // line drops, and the reason last.
    EXPECT_EQ(w.csvRow(), "5.000,60,,,,,,,,0.50,3,too few normal intervals\n");
    const std::optional<StressLine> back = StressLine::parse(w.format());
    ASSERT_TRUE(back);
    // The reason has several words and comes back whole, without the newline that format ends
    // with.
    EXPECT_EQ(back->withheld, "too few normal intervals");
}

TEST(StressLine, OtherLinesAreNotStressLines) {
    // In turn: another kind of line, no time, a time that is no number, a missing reason, and keys
    // without their value.
    for (const char *line : {"beat 1.0 ibi 800 bpm 75", "stress", "stress x rmssd 3", "stress 5.0 withheld",
                             "stress 5.0 rmssd", "stress 5.0 rmssd 4 relative", "no finger"})
        EXPECT_FALSE(StressLine::parse(line)) << line;
}

TEST(StressFiles, NamesOfASession) {
    // 2026-12-26 01:02:03 UTC.
    const long long t = 1798246923;
    EXPECT_EQ(stress_files::sessionName(t), "session-20261226-010203");
    EXPECT_EQ(stress_files::isoDate(t), "2026-12-26T01:02:03Z");
    EXPECT_EQ(stress_files::baselinePath("/d", "ann"), "/d/hrv/ann/baseline.txt");
    for (const char *good : {"session-20261226-010203.csv", "session-20261226-010203-rr.txt",
                             "session-20261226-010203-2.csv", "session-20261226-010203-9-rr.txt"})
        EXPECT_TRUE(stress_files::isSessionFile(good)) << good;
    // The whole name must match, so a path around it fails. A repeat number is one digit (9
    // passes, 10 does not), and -rr goes only with .txt.
    for (const char *bad : {"baseline.txt", "session-2026122-010203.csv", "session-20261226-010203.txt",
                            "session-20261226-010203.csv/x", "../session-20261226-010203.csv",
                            "session-20261226-010203-10.csv", "session-20261226-010203-rr.csv"})
        EXPECT_FALSE(stress_files::isSessionFile(bad)) << bad;
}

}  // namespace
