/*
 * Exercises the two write helpers on real descriptors: writeAll through a pipe and on descriptors
 * that can't be written, writeWholeOrNone on a file that runs out of room partway through a line.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchDir.h"
#include "tickio/FileDescriptor.h"
#include "tickio/TickOutput.h"

TEST(WriteAll, WritesEverythingThroughAPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FileDescriptor reader(ends[0]), writer(ends[1]);
    const std::string text(3000, 'x');
    ASSERT_TRUE(writeAll(writer.get(), text.data(), text.size()));
    // The write end has to close before the loop below, or read would wait for more instead of
    // returning 0.
    writer.reset();
    std::string got;
    char chunk[512];
    ssize_t n;
    while ((n = read(reader.get(), chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
    EXPECT_EQ(got, text);
}

TEST(WriteAll, FailsOnABadDescriptor) {
    EXPECT_FALSE(writeAll(-1, "x", 1));
    int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    FileDescriptor guard(readOnly);
    EXPECT_FALSE(writeAll(guard.get(), "x", 1));
}

// A file that takes only part of a line (here a file-size limit, as a full disc would) is cut
// back to its last whole line, whether written at its offset or appended to.
TEST(WriteWholeOrNone, APartLineIsCutBackOff) {
    ScratchDir dir;
    for (const int mode : {O_TRUNC, O_APPEND}) {
        const std::string path = dir.file(mode == O_TRUNC ? "rows.csv" : "log.txt");
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | mode, 0644));
        ASSERT_TRUE(fd.valid());
        {
            // "first" takes 6 of the 12 bytes, so only 6 of the second line's 12 fit before the
            // write fails. Cutting those off leaves exactly the 6 that "third" needs. Without
            // O_APPEND the offset must go back too, or that write would start at the limit.
            FileSizeLimit limit(12);
            EXPECT_TRUE(writeWholeOrNone(fd.get(), "first\n", 6));
            errno = 0;
            EXPECT_FALSE(writeWholeOrNone(fd.get(), "second line\n", 12));
            EXPECT_EQ(errno, EFBIG);
            EXPECT_TRUE(writeWholeOrNone(fd.get(), "third\n", 6)) << "the cut part leaves room again";
        }
        EXPECT_EQ(readFile(path), "first\nthird\n");
    }
    EXPECT_FALSE(writeWholeOrNone(-1, "x\n", 2));
    EXPECT_EQ(errno, EBADF);
}
