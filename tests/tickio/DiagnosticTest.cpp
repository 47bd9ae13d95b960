/*
 * Checks the exact bytes that the diagnostic functions put on standard error, and that reporting
 * leaves errno alone. Each report in the table runs with descriptor 2 captured, and the captured
 * text is compared with one whole line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/OutputCapture.h"
#include "tickio/Diagnostic.h"

namespace {

// The text is read while the capture is still in place, so it holds just what report wrote.
std::string noted(const std::function<void()> &report) {
    OutputCapture err(STDERR_FILENO);
    report();
    return err.text();
}

}  // namespace

TEST(Diagnostic, PutsOutOneCallColonReasonLine) {
    const std::string longName(2000, 'n');
    // The cut line fills the capacity exactly: 5 characters of "open ", capacity - 9 of the name,
    // then 4 for the dots and the newline.
    const std::string cutLine =
        "open " + longName.substr(0, diagnostic::lineCapacity - 4 - 5) + "...\n";  // kept whole, marked
    struct Case {
        const char *name;
        std::function<void()> report;
        std::string line;
    };
    const Case cases[] = {
        {"reason", [] { diagnostic::note("open white.txt", "Permission denied"); },
         "open white.txt: Permission denied\n"},
        {"errno", [] { diagnostic::noteErrno("open /dev/i2c-1", ENOENT); },
         "open /dev/i2c-1: No such file or directory\n"},
        {"unknown errno", [] { diagnostic::noteErrno("read x", 9999); }, "read x: Unknown error 9999\n"},
        {"own text", [] { diagnostic::noteText("Could not create timer"); }, "Could not create timer\n"},
        {"too long", [&] { diagnostic::note("open " + longName, "File name too long"); }, cutLine},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(noted(c.report), c.line) << c.name;
    }
    EXPECT_EQ(cutLine.size(), diagnostic::lineCapacity);
}

TEST(Diagnostic, LeavesErrnoAsItFoundIt) {
    errno = EAGAIN;
    OutputCapture err(STDERR_FILENO);
    close(STDERR_FILENO);  // the write fails, with its own errno
    diagnostic::noteErrno("write x", EIO);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(Diagnostic, ErrorTextIsStrerrorsInTheCLocale) {
    for (int errnum : {EPERM, ENOENT, EIO, EBADF, EACCES, ENOSPC, EPIPE, ENAMETOOLONG}) {
        EXPECT_STREQ(diagnostic::errorText(errnum), std::strerror(errnum)) << errnum;
    }
    // An unknown number gives a null pointer here, while noteErrno still writes "Unknown error
    // 9999" for it.
    EXPECT_EQ(diagnostic::errorText(9999), nullptr);
}
