/*
 * Runs single lines of text through PulseLine::parse() and compares the kind and the numbers with
 * one table. The kind decides which fields of the result are looked at, so a new kind with numbers
 * needs its own branch in the switch.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumiro-web/PulseLine.h"

namespace {

using Kind = PulseLine::Kind;

struct Case {
    const char *line;
    Kind kind;
    double a, b, c;  // sample: time, count; beat: time, ibi, bpm; hrv: sdnn, rmssd, beats
};

TEST(PulseLine, ReadsTheDocumentedLinesAndToleratesAddedFields) {
    // Words after the known fields are ignored, and the hrv numbers go by their names, since
    // "quality 95" may stand before "beats 14". A number that is missing, not a number or under
    // the wrong name turns the whole line into Kind::other.
    const Case cases[] = {
        {"sample 1.250 20345", Kind::sample, 1.25, 20345, 0},
        {"sample 0.000 7 extra", Kind::sample, 0, 7, 0},
        {"beat 3.342 ibi 834 bpm 72", Kind::beat, 3.342, 834, 72},
        {"beat 3.342 ibi 834 bpm 72 quality 0.93", Kind::beat, 3.342, 834, 72},
        {"hrv sdnn 12 rmssd 9 beats 14", Kind::hrv, 12, 9, 14},
        {"hrv sdnn 12 rmssd 9 beats 14 quality 95 intervals 13 rejected 1", Kind::hrv, 12, 9, 14},
        {"hrv sdnn 12 rmssd 9 quality 95 beats 14", Kind::hrv, 12, 9, 14},
        {"no finger", Kind::noFinger, 0, 0, 0},
        {"no finger 12.5", Kind::noFinger, 0, 0, 0},
        {"no pulse", Kind::noPulse, 0, 0, 0},
        {"", Kind::other, 0, 0, 0},
        {"W       0           4096", Kind::other, 0, 0, 0},
        {"sensor read failed", Kind::other, 0, 0, 0},
        {"sample", Kind::other, 0, 0, 0},
        {"sample x 5", Kind::other, 0, 0, 0},
        {"sample 1.0 nan", Kind::other, 0, 0, 0},
        {"beat 3.3 ibi", Kind::other, 0, 0, 0},
        {"beat 3.3 bpm 72", Kind::other, 0, 0, 0},
        {"hrv sdnn 12 rmssd nine beats 14", Kind::other, 0, 0, 0},
        {"beats 3", Kind::other, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const PulseLine p = PulseLine::parse(c.line);
        EXPECT_EQ(p.kind, c.kind) << c.line;
        // With the wrong kind the numbers would only add misleading failures.
        if (p.kind != c.kind) continue;
        switch (c.kind) {
            case Kind::sample:
                // Compared exactly: the parser must give the same double as the literal in the
                // table.
                EXPECT_EQ(p.timeS, c.a) << c.line;
                EXPECT_EQ(p.count, c.b) << c.line;
                break;
            case Kind::beat:
                EXPECT_EQ(p.timeS, c.a) << c.line;
                EXPECT_EQ(p.ibiMs, c.b) << c.line;
                EXPECT_EQ(p.bpm, c.c) << c.line;
                break;
            case Kind::hrv:
                EXPECT_EQ(p.sdnnMs, c.a) << c.line;
                EXPECT_EQ(p.rmssdMs, c.b) << c.line;
                EXPECT_EQ(p.beats, c.c) << c.line;
                break;
            // The other kinds carry no numbers to compare.
            default:
                break;
        }
    }
}

}  // namespace
