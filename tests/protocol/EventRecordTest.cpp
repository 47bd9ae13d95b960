/*
 * Checks that a record of name, level and date survives writing and parsing even when the name
 * contains the five-dash separator. One test gives the parser finished lines, good and malformed;
 * the other joins the writer's pieces and parses the first line of the result. Both use the same
 * fixed date.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/EventRecord.h"

namespace {

using protocol::EventRecord;

const std::string date = "Wed Dec 23 21:30:29 2026";

// In "x-----10-----y-----10-----" plus the date, the last two separators cut off the date and the
// level 10; all that stands before them, "x-----10-----y", is the name.
TEST(EventRecord, RecordsSplitFromTheirEndSoNamesMayHoldDashes) {
    struct Case {
        std::string line;
        bool ok;
        std::string name;
    } cases[] = {
        {"ann-----10-----" + date, true, "ann"},
        {"a-b-----10-----" + date, true, "a-b"},
        {"x-----10-----y-----10-----" + date, true, "x-----10-----y"},
        {"-----" + std::string("-----10-----") + date, true, "-----"},
        {"-----10-----" + date, false, ""},
        {"", false, ""},
        {"ann-----10-----", false, ""},
        {"ann-----ten-----" + date, false, ""},
        {"ann----10-----" + date, false, ""},
        {"ann-----10-----" + date + "x", false, ""},
    };
    for (const auto &c : cases) {
        const auto record = EventRecord::parse(c.line);
        EXPECT_EQ(record.has_value(), c.ok) << c.line;
        if (record && c.ok) {
            EXPECT_EQ(record->name, c.name) << c.line;
            EXPECT_EQ(record->date, date) << c.line;
        }
    }
}

// The pieces stressmon writes make the record a front-end reads, and the empty line after it.
TEST(EventRecord, EachRecordReadsBackAsItWasWritten) {
    const struct {
        const char *name;
        const char *level;
    } cases[] = {{"ann", "10"}, {"a-b", "0"}, {"Ann-Marie O'Neil 2", "10"}, {"x-----10-----y", "99"}};
    const std::string dateLine = date + "\n";  // as ctime gives it
    for (const auto &c : cases) {
        std::string written;
        for (const auto piece : EventRecord::pieces(c.name, c.level, dateLine)) written += piece;
        EXPECT_EQ(written, std::string(c.name) + "-----" + c.level + "-----" + date + "\n\n");
        // The parser takes a line without its newline, so the text is cut at the first of the two.
        const auto record = EventRecord::parse(written.substr(0, written.find('\n')));
        ASSERT_TRUE(record.has_value()) << written;
        EXPECT_EQ(record->name, c.name);
        EXPECT_EQ(record->level, c.level);
        EXPECT_EQ(record->date, date);
        EXPECT_FALSE(EventRecord::parse("").has_value()) << "the empty line after the record";
    }
}

}  // namespace
