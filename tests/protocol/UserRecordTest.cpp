/*
 * Pins down the text form of a user record, a name and three numbers separated by slashes, in both
 * directions. The first test writes records and reads them back through parse, isOf and valuesOf.
 * The second gives parse hand-written lines, fixing which deviations it accepts and which it
 * refuses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/UserRecord.h"

namespace {

using protocol::UserRecord;
using protocol::UserValues;

TEST(UserRecord, EachRecordReadsBackAsItWasWritten) {
    const struct {
        const char *name;
        // The third row spans the whole range of a 32-bit int; its lowest value is written as a
        // subtraction because 2147483648 does not fit an int literal.
        UserValues values;
        const char *text;
    } cases[] = {
        {"ann", {12, 34, 56}, "ann/12/34/56\n"},
        {"bob", {99, 0, 99}, "bob/99/0/99\n"},
        {"x-y_2", {-5, 2147483647, -2147483647 - 1}, "x-y_2/-5/2147483647/-2147483648\n"},
        {"Ann-Marie O'Neil 2", {1, 2, 3}, "Ann-Marie O'Neil 2/1/2/3\n"},
    };
    for (const auto &c : cases) {
        const std::string line = UserRecord::text(c.name, c.values);
        EXPECT_EQ(line, c.text);
        // Cuts off the closing newline for parse, whereas isOf and valuesOf below get the line
        // with it.
        const auto record = UserRecord::parse(line.substr(0, line.size() - 1));
        ASSERT_TRUE(record.has_value()) << line;
        EXPECT_EQ(record->name, c.name);
        EXPECT_EQ(record->values, c.values);
        EXPECT_TRUE(UserRecord::isOf(line, c.name));
        EXPECT_EQ(UserRecord::valuesOf(line, c.name), c.values);
    }
}

// One reading for the monitor's lookups and the front-end's list: what does not read as a
// name and three numbers is no record.
TEST(UserRecord, LinesThatAreNoRecord) {
    const struct {
        const char *line;
        // An empty optional marks a line that must be refused. Blanks or a plus sign before a
        // number and text after the last one are tolerated, but 99999999999 does not fit an int
        // and makes the line no record.
        std::optional<UserValues> values;
    } cases[] = {
        {"ann/12/34/56\r", UserValues{12, 34, 56}},
        {"ann/ 12/+34/56 kg", UserValues{12, 34, 56}},
        {"ann/xx/34/56", std::nullopt},
        {"ann/12/34", std::nullopt},
        {"ann/12/34/", std::nullopt},
        {"/12/34/56", std::nullopt},
        {"ann", std::nullopt},
        {"", std::nullopt},
        {"ann/1/2/99999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto record = UserRecord::parse(c.line);
        EXPECT_EQ(record.has_value(), c.values.has_value()) << c.line;
        // When only one side has values the check above has already failed, and this guard keeps
        // the empty one from being dereferenced.
        if (record && c.values) {
            EXPECT_EQ(record->values, *c.values) << c.line;
        }
    }
    // The name field is the whole name.
    EXPECT_FALSE(UserRecord::isOf("alex/10/10/50", "al"));
    EXPECT_FALSE(UserRecord::isOf("al/20/30/5", "alex"));
}

}  // namespace
