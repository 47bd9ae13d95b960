/*
 * Checks that two 16-bit values written with three spaces between them read back unchanged, and
 * that near misses are no reading.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/ReadingLine.h"

namespace {

using protocol::ReadingLine;

TEST(ReadingLine, EachReadingReadsBackAsItWasWritten) {
    const struct {
        uint16_t als, white;
        const char *text;
    } cases[] = {{0, 0, "0   0\n"}, {20345, 7, "20345   7\n"}, {65535, 65535, "65535   65535\n"}};
    for (const auto &c : cases) {
        const auto line = ReadingLine::format(c.als, c.white);
        EXPECT_EQ(line.view(), c.text);
        // Started at 1, so the row of zeros proves that parse sets both.
        unsigned als = 1, white = 1;
        ASSERT_TRUE(ReadingLine::parse(line.view().substr(0, line.size() - 1), als, white)) << c.text;
        EXPECT_EQ(als, c.als);
        EXPECT_EQ(white, c.white);
    }
}

// stressmon's other lines come between its readings and are none.
TEST(ReadingLine, OtherLinesAreNoReading) {
    // 65535 has five digits, so six are refused, as are a sign, a missing number and two or four
    // spaces.
    for (const char *line : {"", "left loop", "Timer started", "W       0           4096", "   5", "5   ",
                             "123456   5", "5   123456", "5    5", "5  5", "-5   5", "5   5 "}) {
        unsigned als = 0, white = 0;
        EXPECT_FALSE(ReadingLine::parse(line, als, white)) << '"' << line << '"';
    }
}

}  // namespace
