// stressmon end to end against a front-end that gets things wrong: names that can have no
// record, control files that are no regular file or are replaced while read, and a program
// started with its standard streams closed. The real program in a scratch folder on the
// simulated sensor; every run spends the first tick's 3 s wait, and the bounds are generous.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "protocol/ReadingLine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

const std::string stressmon = std::string(LUMIRO_BIN_DIR) + "/stressmon";
constexpr auto generous = 20s;

// The "als   white" lines of stressmon's output.
std::size_t readings(const std::string &out) {
    std::size_t n = 0;
    unsigned als = 0, white = 0;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        n += protocol::ReadingLine::parse(std::string_view(out).substr(at, end - at), als, white) ? 1 : 0;
    return n;
}

std::size_t count(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Names that can have no record are refused: their configurations store nothing, and a
// session with no record (refused or not found) runs on zeroed values, logging nothing
// under that name with the previous user's stress value.
TEST(StressmonBadInputTest, NamesWithoutARecordStoreNothingAndLogNothing) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("status.txt"), "2\n");
    writeFile(dir.file("username.txt"), "a/50\n\nann\n");
    writeFile(dir.file("config.txt"), "1\n2\n1\n2\n1\n2\n");
    ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return !readFile(dir.file("users.txt")).empty(); }))
        << run.out() << run.err();
    EXPECT_EQ(readFile(dir.file("users.txt")), "ann/99/99/99\n");
    EXPECT_THAT(run.err(), HasSubstr("user name \"a/50\" holds '/', the record's separator, refused"));
    EXPECT_THAT(run.err(), HasSubstr("user name \"\" empty, refused"));
    EXPECT_EQ(count(run.err(), "refused"), 2u) << run.err();

    run.kill();

    // ann's session (ended at once) sets stress 99; zed has no record and must not log with it.
    writeFile(dir.file("username.txt"), "ann\nzed\n");
    writeFile(dir.file("exit.txt"), "1\n0\n0\n");
    writeFile(dir.file("session.txt"), "1\n");
    writeFile(dir.file("status.txt"), "1\n");
    ChildProcess sessions(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return sessions.out().find("Username not Found") != std::string::npos; }))
        << sessions.out() << sessions.err();
    // zed's recording under way: a tick prints its reading before it would log, so once a
    // second reading is out, the tick of the first has logged whatever it was going to.
    ASSERT_TRUE(waitUntil([&] { return readings(sessions.out()) >= 2; })) << sessions.out();
    EXPECT_EQ(readFile(dir.file("eventlog.txt")), "");
    EXPECT_EQ(sessions.err(), "");
}

// A new user's name must meet the strict rule (letters, digits, _ and -); a user stored under
// the looser rule of earlier records is still found and recorded.
TEST(StressmonBadInputTest, ANewUserNeedsAStrictNameAndAStoredOneIsStillFound) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("status.txt"), "2\n");
    writeFile(dir.file("username.txt"), "Ann Marie\nbob\n");
    writeFile(dir.file("config.txt"), "1\n2\n1\n2\n");
    ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return !readFile(dir.file("users.txt")).empty(); }))
        << run.out() << run.err();
    EXPECT_EQ(readFile(dir.file("users.txt")), "bob/99/99/99\n");
    EXPECT_EQ(run.err(),
              "read username.txt: user name \"Ann Marie\" holds a character other than A-Z, a-z, "
              "0-9, _ and -, refused: no record, no events\n");
    run.kill();

    writeFile(dir.file("users.txt"), "Ann Marie/10/20/30\n");
    writeFile(dir.file("username.txt"), "Ann Marie\n");
    writeFile(dir.file("exit.txt"), "0\n0\n");
    writeFile(dir.file("session.txt"), "1\n");
    writeFile(dir.file("status.txt"), "1\n");
    ChildProcess session(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return !readFile(dir.file("eventlog.txt")).empty(); }))
        << session.out() << session.err();
    EXPECT_EQ(readFile(dir.file("eventlog.txt")).rfind("Ann Marie-----10-----", 0), 0u);
    EXPECT_EQ(session.err(), "");
}

// A FIFO would hold open(2) until a writer came; it is refused once, and the session goes on
// as soon as a regular file takes its place.
TEST(StressmonBadInputTest, AFifoAsAControlFileIsRefusedAndARegularOneTakenLater) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("users.txt"), "ann/99/99/99\n");
    writeFile(dir.file("username.txt"), "ann\n");
    writeFile(dir.file("status.txt"), "1\n");
    ASSERT_EQ(::mkfifo(dir.file("exit.txt").c_str(), 0644), 0);
    ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return run.err().find("not a regular file") != std::string::npos; }))
        << run.out() << run.err();
    EXPECT_EQ(run.err(), "open " + dir.file("exit.txt").substr(dir.path().size() + 1) +
                             ": not a regular file, refused\n");
    ASSERT_EQ(::unlink(dir.file("exit.txt").c_str()), 0);
    writeFile(dir.file("exit.txt"), "0\n0\n");
    writeFile(dir.file("session.txt"), "1\n");
    ASSERT_TRUE(waitUntil([&] { return !readFile(dir.file("eventlog.txt")).empty(); })) << run.err();
    EXPECT_TRUE(run.running());
}

// A "session.txt" replaced by rename while recording is read from its new start: its 0 ends
// the recording, so the session's end written after it is taken as the session's end.
TEST(StressmonBadInputTest, ASessionFileReplacedByRenameEndsTheRecording) {
    ScratchDir dir;
    const std::string eventLog = dir.file("eventlog.txt");
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("users.txt"), "ann/99/99/99\n");
    writeFile(dir.file("username.txt"), "ann\n");
    writeFile(dir.file("exit.txt"), "0\n0\n");
    writeFile(dir.file("session.txt"), "1\n");
    writeFile(dir.file("status.txt"), "1\n");
    ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return !readFile(eventLog).empty(); })) << run.out() << run.err();
    writeFile(dir.file("session.new"), "0\n");
    ASSERT_EQ(std::rename(dir.file("session.new").c_str(), dir.file("session.txt").c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return run.err().find("file replaced") != std::string::npos; })) << run.err();
    // A session line that does not record and an exit line that ends the session. Had the new
    // 0 been missed, this 0 would end the recording and the session would wait for one more
    // session line; ended, it is followed by stressmon taking the request that still stands.
    appendFile(dir.file("session.txt"), "0\n");
    appendFile(dir.file("exit.txt"), "1\n");
    ASSERT_TRUE(waitUntil([&] { return count(run.out(), "left loop\n") == 2; })) << run.out() << run.err();
    EXPECT_EQ(run.err(), "read session.txt: file replaced, read from its start\n");
}

// Started with standard output and error closed, the program's lines and notes go nowhere:
// never into the files it opens first.
TEST(StressmonBadInputTest, ClosedStandardStreamsNeverLandInItsFiles) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("users.txt"), "ann/99/99/99\n");
    writeFile(dir.file("username.txt"), "ann\n");
    writeFile(dir.file("exit.txt"), "no number\n0\n0\n");  // a note on standard error
    writeFile(dir.file("session.txt"), "1\n");
    writeFile(dir.file("status.txt"), "1\n");
    ChildProcess run("/bin/sh", dir.path(), {{"LUMIRO_SIM", "1"}},
                     {"-c", "exec '" + stressmon + "' >&- 2>&-"});
    ASSERT_TRUE(waitUntil([&] { return readFile(dir.file("eventlog.txt")).size() > 100; }));
    EXPECT_EQ(readFile(dir.file("white.txt")), "");
    const auto lines = splitLines(readFile(dir.file("eventlog.txt")));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(i % 2 == 1 ? lines[i].empty() : lines[i].rfind("ann-----10-----", 0) == 0) << lines[i];
}

}  // namespace

// In a folder others may write (the service's), planted links: white.txt to a file of someone
// else's (it was emptied), status.txt to a file the program may read but should not show (its
// first bytes were quoted on standard error). Neither is followed; the run goes on.
TEST(StressmonBadInputTest, LinksPlantedInTheFolderAreNotFollowed) {
    ScratchDir dir;
    ScratchDir elsewhere;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(elsewhere.file("precious"), "keep me\n");
    writeFile(elsewhere.file("shadow"), "root:$y$j9T$secretsecret:19000:0:99999:7:::\n");
    ASSERT_EQ(::symlink(elsewhere.file("precious").c_str(), dir.file("white.txt").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.file("shadow").c_str(), dir.file("status.txt").c_str()), 0);
    ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return run.out().find("Timer started") != std::string::npos; })) << run.err();
    ASSERT_TRUE(waitUntil([&] { return run.err().find("status.txt") != std::string::npos; })) << run.err();
    EXPECT_EQ(readFile(elsewhere.file("precious")), "keep me\n");
    EXPECT_THAT(run.err(), HasSubstr("open white.txt: Too many levels of symbolic links\n"));
    EXPECT_THAT(run.err(), HasSubstr("open status.txt: a symbolic link, refused\n"));
    EXPECT_EQ(run.err().find("root"), std::string::npos) << run.err();
    EXPECT_TRUE(run.running());
}
