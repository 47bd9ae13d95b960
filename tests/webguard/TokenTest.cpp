/*
 * Lays out one good and several unusable token files in a scratch folder, then checks that
 * token::obtain gives either the token or the exact reason for refusing. The file called missing
 * is deliberately never created.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "webguard/Token.h"

// What --token-file refuses, with the reason a user can act on.
TEST(TokenFile, IsReadOrRefusedWithTheReason) {
    ScratchDir dir;
    // Only the first line counts, and its carriage return must go too, leaving 22 characters.
    writeFile(dir.file("good"), "abcdefghijklmnop_-0123\r\nsecond line\n");
    writeFile(dir.file("empty"), "");
    writeFile(dir.file("short"), "abc\n");
    ::mkdir(dir.file("folder").c_str(), 0755);
    const struct {
        const char *name;
        bool read;
        std::string expected;  // the token, or the reason
    } cases[] = {
        {"good", true, "abcdefghijklmnop_-0123"},
        {"missing", false,
         "cannot read the token from " + dir.file("missing") + ": No such file or directory"},
        {"empty", false, "cannot read the token from " + dir.file("empty") + ": the file is empty"},
        {"folder", false, "cannot read the token from " + dir.file("folder") + ": Is a directory"},
        {"short", false,
         "the token in " + dir.file("short") + " must be 16 to 256 of A-Z, a-z, 0-9, _ and -"},
    };
    for (const auto &c : cases) {
        // Fresh for each row, so a token or reason left from the row before cannot satisfy the
        // check.
        std::string tok, problem;
        EXPECT_EQ(token::obtain(dir.file(c.name), tok, problem), c.read) << c.name;
        EXPECT_EQ(c.read ? tok : problem, c.expected) << c.name;
    }
}
