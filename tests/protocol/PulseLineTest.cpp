/*
 * Checks the text lines of the pulse meter in both directions. The first test parses fixed lines,
 * among them some with added fields and some that are broken, and compares the kind and its
 * numbers. The second formats values, parses the text and formats the result again, which must
 * give the same text. It goes through one shared buffer, so a line has to be copied before the
 * next is formatted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/PulseLine.h"

namespace {

using protocol::PulseLine;
using Kind = PulseLine::Kind;

struct Case {
    const char *line;
    Kind kind;
    double a, b, c;  // sample: time, count; beat: time, ibi, bpm; hrv: sdnn, rmssd, beats
};

TEST(PulseLine, ReadsTheDocumentedLinesAndToleratesAddedFields) {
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
        // With the wrong kind the numbers mean nothing, and comparing them would only bury the
        // real failure.
        if (p.kind != c.kind) continue;
        switch (c.kind) {
            case Kind::sample:
                // Exact comparison of doubles works here because the table holds the same decimals
                // as the lines.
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
            default:
                break;
        }
    }
}

// What the meter writes reads back as it was: each format, then the parser, then the format again.
TEST(PulseLine, EachLineReadsBackAsItWasWritten) {
    char line[128];
    // Formats a parsed line again into the shared buffer and returns its length. The numbers are
    // cast back to the integer types the formatters take. The two lines without numbers have no
    // formatter and would give 0.
    const auto again = [&](const PulseLine &p) {
        switch (p.kind) {
            case Kind::sample:
                return PulseLine::formatSample(line, sizeof line, p.timeS, static_cast<unsigned>(p.count));
            case Kind::beat:
                return PulseLine::formatBeat(line, sizeof line, p.timeS, p.ibiMs, p.bpm);
            case Kind::hrv:
                // The formatter is told whether the values are reliable, while the parser stores
                // the opposite, hence the negation.
                return PulseLine::formatHrv(line, sizeof line, p.sdnnMs, p.rmssdMs,
                                            static_cast<std::size_t>(p.beats),
                                            static_cast<std::size_t>(p.used), p.quality, !p.unreliable);
            default:
                return std::size_t{0};
        }
    };
    // Captureless lambdas convert to plain function pointers, so rows with different arguments fit
    // one table. The inputs have more digits than the text keeps: 12.3456 is written as 12.346 and
    // 71.96 as 72.
    const struct {
        std::size_t (*format)(char *, std::size_t);
        const char *text;
        Kind kind;
    } rows[] = {
        {[](char *l, std::size_t n) { return PulseLine::formatSample(l, n, 12.3456, 20345); },
         "sample 12.346 20345\n", Kind::sample},
        {[](char *l, std::size_t n) { return PulseLine::formatBeat(l, n, 3.3336, 833.4, 71.96); },
         "beat 3.334 ibi 833 bpm 72\n", Kind::beat},
        {[](char *l, std::size_t n) { return PulseLine::formatHrv(l, n, 41.6, 37.2, 12, 11, 0.934, true); },
         "hrv sdnn 42 rmssd 37 beats 12 used 11 quality 0.93\n", Kind::hrv},
        {[](char *l, std::size_t n) { return PulseLine::formatHrv(l, n, 41.6, 37.2, 12, 9, 0.62, false); },
         "hrv sdnn 42 rmssd 37 beats 12 used 9 quality 0.62 unreliable\n", Kind::hrv},
        {[](char *l, std::size_t) {
             std::strcpy(l, PulseLine::noFingerLine);
             return std::strlen(l);
         },
         "no finger\n", Kind::noFinger},
        {[](char *l, std::size_t) {
             std::strcpy(l, PulseLine::noPulseLine);
             return std::strlen(l);
         },
         "no pulse\n", Kind::noPulse},
    };
    for (const auto &row : rows) {
        // A copy, because again() overwrites the buffer before the two texts are compared.
        const std::string written(line, row.format(line, sizeof line));
        EXPECT_EQ(written, row.text);
        // The parser is given the line without its newline.
        const PulseLine p = PulseLine::parse(written.substr(0, written.size() - 1));
        EXPECT_EQ(p.kind, row.kind) << written;
        if (row.kind != Kind::noFinger && row.kind != Kind::noPulse) {
            EXPECT_EQ(std::string(line, again(p)), written);
        }
    }
}

}  // namespace
