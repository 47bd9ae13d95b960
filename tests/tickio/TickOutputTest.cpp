#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tickio/FileDescriptor.h"
#include "tickio/TickOutput.h"

TEST(WriteAll, WritesEverythingThroughAPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FileDescriptor reader(ends[0]), writer(ends[1]);
    const std::string text(3000, 'x');
    ASSERT_TRUE(writeAll(writer.get(), text.data(), text.size()));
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
