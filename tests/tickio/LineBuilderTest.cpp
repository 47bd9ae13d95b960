/*
 * Pins down the text that LineBuilder makes from floats, integers and strings, and what it does
 * when its fixed capacity runs out. Calls chain on one builder, end() closes the line, and view()
 * gives the characters so far. The float cases are checked against both a literal and the C
 * library's own output.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "tickio/LineBuilder.h"

TEST(LineBuilder, GeneralGivesPrintfsGDigits) {
    // Rounding to six digits, the switch to the exponent form at both ends, and float values
    // widened to double as the ticks print them.
    struct Case {
        double value;
        const char *text;
    };
    // 65535 * 1.8432f is about 120794.11, so six significant digits leave no fraction. 999999.5
    // rounds to 1000000, which needs exponent 6, and from there %g changes form.
    const Case cases[] = {
        {0.0, "0"},
        {28.8f, "28.8"},
        {0.0036f, "0.0036"},
        {120794.0f, "120794"},
        {65535 * 1.8432f, "120794"},
        {1234565.0, "1.23456e+06"},  // a tie rounds to even, as printf does
        {1234567.0, "1.23457e+06"},
        {999999.4, "999999"},
        {999999.5, "1e+06"},  // rounds up into the exponent form
        {1e6, "1e+06"},
        {0.0001, "0.0001"},
        {0.00009999995, "0.0001"},  // rounds up out of it
        {0.000099999, "9.9999e-05"},
        {1e-5, "1e-05"},
        {1.5e300, "1.5e+300"},
        {-2.5e-300, "-2.5e-300"},
        {static_cast<double>(FLT_MAX), "3.40282e+38"},
        {static_cast<double>(FLT_TRUE_MIN), "1.4013e-45"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    // end() isn't called here, so the view holds the bare number without a newline.
    for (const auto &c : cases) {
        LineBuilder<48> line;
        line.general(c.value);
        EXPECT_EQ(line.view(), c.text) << c.value;
        char printed[48];
        std::snprintf(printed, sizeof printed, "%g", c.value);
        EXPECT_EQ(line.view(), printed) << c.value;
    }
}

TEST(LineBuilder, NumbersTextAndTheLineEnd) {
    struct Case {
        const char *name;
        std::string line;
        const char *text;
    };
    // Each view is copied into a string because the temporary builder it looks into is gone once
    // the table is initialised. LLONG_MIN is there because its magnitude doesn't fit a long long.
    const Case cases[] = {
        {"counts", std::string(LineBuilder<48>().number(uint16_t{65535}).text("   ").number(0u).end().view()),
         "65535   0\n"},
        {"signed", std::string(LineBuilder<48>().text("BPM: ").number(-72).end().view()), "BPM: -72\n"},
        {"extremes",
         std::string(LineBuilder<48>().number(LLONG_MIN).text(" ").number(ULLONG_MAX).end().view()),
         "-9223372036854775808 18446744073709551615\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.line, c.text) << c.name;
}

TEST(LineBuilder, APieceThatDoesNotFitIsLeftOutAndTheLineEndStays) {
    struct Case {
        const char *name;
        LineBuilder<8> line;
        const char *text;
        bool cut;
    };
    // One of the 8 places stays reserved for the newline, so 7 characters fit. "1234" and "5678"
    // would make 8 and leave it no room, so the second piece is dropped whole. 1.23457 takes 7
    // places after the 2 in use.
    Case cases[] = {
        {"exactly full", LineBuilder<8>().text("1234567"), "1234567\n", false},
        {"text", LineBuilder<8>().text("1234").text("5678"), "1234\n", true},
        {"number", LineBuilder<8>().text("12345").number(678), "12345\n", true},
        {"float", LineBuilder<8>().text("12").general(1.23456789), "12\n", true},
        {"after the end", LineBuilder<8>().text("1").end().text("2"), "1\n", true},
    };
    for (auto &c : cases) {
        // For the last case this is a second end(), which must not add another newline.
        c.line.end();
        EXPECT_EQ(c.line.view(), c.text) << c.name;
        EXPECT_EQ(c.line.wasCut(), c.cut) << c.name;
    }
}
