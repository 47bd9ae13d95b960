// The child programs' keeper on plain system programs: lines, endings, stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumiro-web/ChildProgram.h"
#include "tests/support/ScratchDir.h"

using namespace std::chrono_literals;

namespace {

// The callbacks may run on another thread than the test, so lines and ended are touched only with
// the mutex held.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool ended = false;
};

// The script covers one case per step: a line from pwd, a line with its end, one without, an error
// line and an exit status other than 0.
TEST(ChildProgram, HandsOverEveryLineAndTellsHowItEndedWithItsLastErrors) {
    ScratchDir dir;
    Seen seen;
    ChildProgram child(
        "/bin/sh", {"-c", "pwd; printf 'one\\ntwo'; echo oops >&2; exit 3"}, dir.path(),
        [&](const std::string &line) {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.lines.push_back(line);
        },
        [&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.ended = true;
        });
    std::string problem;
    ASSERT_TRUE(child.start(problem)) << problem;
    // The end is told once the output is all read.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            // Looks up to 1000 times, 10 ms apart, so for about ten seconds. The lock is let go
            // before each sleep, or the callbacks could not get in.
            if (seen.ended) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_TRUE(seen.ended);
    // The line without its line end counts too; the child ran in its working folder.
    ASSERT_EQ(seen.lines.size(), 3u);
    // The folder's name differs from run to run, so only a fixed part of the path is looked for.
    EXPECT_NE(seen.lines[0].find("lumiro"), std::string::npos) << seen.lines[0];
    EXPECT_EQ(seen.lines[1], "one");
    EXPECT_EQ(seen.lines[2], "two");
    // The program is named without its folder, and the line end after "oops" is dropped.
    EXPECT_EQ(child.endingText(), "sh ended with exit status 3\noops");
}

TEST(ChildProgram, LinesThatNeverEndAreHandedOverInBoundedPieces) {
    ScratchDir dir;
    Seen seen;
    // 100 KB on standard output without a line end, then a short line; 5 KB of errors.
    ChildProgram child(
        "/bin/sh",
        {"-c",
         "head -c 100000 /dev/zero | tr '\\0' x; echo; echo last; head -c 5000 /dev/zero | tr '\\0' e >&2"},
        dir.path(),
        [&](const std::string &line) {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.lines.push_back(line);
        },
        [&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.ended = true;
        });
    std::string problem;
    ASSERT_TRUE(child.start(problem)) << problem;
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            if (seen.ended) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard<std::mutex> lock(seen.mutex);
    // Must hold before the rest is checked: until the end is told, more pieces could still arrive.
    ASSERT_TRUE(seen.ended);
    std::size_t total = 0;
    for (const auto &line : seen.lines) {
        EXPECT_LE(line.size(), ChildProgram::maxLine);
        total += line.size();
    }
    // The 100000 x and the four letters of "last". Line ends are not handed over, and a byte lost
    // or repeated at a cut would change the sum.
    EXPECT_EQ(total, 100000u + 4u);
    EXPECT_EQ(seen.lines.back(), "last");
    // Allows 100 characters for the sentence on the ending, then for each kept error line its
    // longest size and a line end.
    EXPECT_LE(child.endingText().size(),
              100 + ChildProgram::keptErrorLines * (ChildProgram::maxErrorLine + 1));
}

TEST(ChildProgram, AStopAsksFirstEvenFromAThreadThatHoldsTheStopSignalsBack) {
    // The server's threads block SIGINT and SIGTERM; a child must not inherit that, or a stop
    // would have to kill it.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A new process inherits the signal mask of the thread that starts it, so the signals are
    // blocked just around start().
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    ScratchDir dir;
    ChildProgram child(
        "/bin/sleep", {"30"}, dir.path(), [](const std::string &) {}, [] {});
    std::string problem;
    // Kept and checked after the mask is restored: a failing ASSERT leaves the test at once, and
    // the signals would stay blocked for the tests after it.
    const bool started = child.start(problem);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(started) << problem;
    child.stop(std::chrono::milliseconds(20000));
    EXPECT_FALSE(child.running());
    // Signal 15 is SIGTERM, so sleep ended on the request. A forced kill would read as signal 9.
    EXPECT_EQ(child.endingText(), "sleep ended by signal 15");
}

TEST(ChildProgram, AProgramThatCannotRunIsSaidAtOnce) {
    ScratchDir dir;
    ChildProgram child(
        dir.file("nothing-here"), {}, dir.path(), [](const std::string &) {}, [] {});
    std::string problem;
    // The failure comes back from start() itself, with the program's name in the text, and not
    // later through the callback for the end.
    EXPECT_FALSE(child.start(problem));
    EXPECT_NE(problem.find("nothing-here"), std::string::npos) << problem;
    EXPECT_FALSE(child.running());
}

}  // namespace
