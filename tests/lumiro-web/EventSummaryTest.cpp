/*
 * Checks a summary that reads a growing event log step by step and counts the records of each
 * user, with the dates of the first and the last. One object is kept throughout, because what it
 * remembers between calls of update() is the point.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumiro-web/EventSummary.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

const std::string date = "Wed Dec 23 21:30:29 2026";

TEST(EventSummary, ReadsOnAsTheLogGrowsAndAgainWhenItShrinks) {
    ScratchDir dir;
    const std::string log = dir.file("eventlog.txt");
    EventSummary summary(log);
    EXPECT_TRUE(summary.update().empty());  // no log yet

    const std::string later = "Wed Dec 23 21:30:31 2026";
    // Ends in the middle of a third record for ann, which must not be counted yet: she has 2.
    writeFile(log, "ann-----10-----" + date + "\n\nbob-----10-----" + date + "\n\nann-----10-----" + later +
                       "\n\nann");
    auto users = summary.update();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].name, "ann");
    EXPECT_EQ(users[0].count, 2u);
    EXPECT_EQ(users[0].first, date);
    EXPECT_EQ(users[0].last, later);
    EXPECT_EQ(users[1].count, 1u);

    // The record cut short above is finished by the next write.
    appendFile(log, "-----10-----" + later + "\n\n");
    users = summary.update();
    EXPECT_EQ(users[0].count, 3u);

    // Now shorter than what was already read, so counting starts afresh and the old users are
    // gone.
    writeFile(log, "bob-----10-----" + later + "\n\n");
    users = summary.update();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, "bob");
    EXPECT_EQ(users[0].first, later);
}

}  // namespace
