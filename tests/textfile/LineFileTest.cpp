// The bounded reader's own limits; its following of appends, rewrites and replacements is
// shown through stressmon's reader in tests/stressmon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "textfile/LineFile.h"

namespace {

std::vector<std::string> allLines(LineFile &file) {
    std::vector<std::string> lines;
    for (std::string line; file.tryLine(line);) lines.push_back(line);
    return lines;
}

TEST(LineFile, ReadsNoMoreThanItsBoundOfOneFile) {
    ScratchDir dir;
    writeFile(dir.file("users.txt"), "ann\nbob\ncarl\n");
    LineFile bounded(dir.file("users.txt"), 9);
    EXPECT_EQ(allLines(bounded), (std::vector<std::string>{"ann", "bob"}));
    // A device never ends: it is refused, whatever the bound.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.txt").c_str()), 0);
    LineFile zero(dir.file("zero.txt"), 1 << 20);
    EXPECT_TRUE(allLines(zero).empty());
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0644), 0);
    LineFile fifo(dir.file("fifo.txt"));
    EXPECT_TRUE(allLines(fifo).empty());
}

TEST(LineFile, StartsOverAtTheFirstLineAndTakesAnUnfinishedLast) {
    ScratchDir dir;
    writeFile(dir.file("users.txt"), "ann\nbob");
    LineFile file(dir.file("users.txt"));
    EXPECT_EQ(allLines(file), std::vector<std::string>{"ann"});
    std::string last;
    EXPECT_TRUE(file.takeUnfinishedLine(last));
    EXPECT_EQ(last, "bob");
    appendFile(dir.file("users.txt"), "\ncarl\n");
    file.startOver();
    EXPECT_EQ(allLines(file), (std::vector<std::string>{"ann", "bob", "carl"}));
}

}  // namespace
