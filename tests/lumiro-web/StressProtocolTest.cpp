// The control-file protocol against the real stressmon on the simulated sensor, with no HTTP
// server: what the front-end writes, what stressmon makes of it, and what is refused.
// stressmon's start-up holds 3 s in its first tick; the bounds are generous.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include "lumiro-web/StressProtocol.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;

namespace {

const std::string stressmon = std::string(LUMIRO_BIN_DIR) + "/stressmon";
const std::string coefficients = std::string(LUMIRO_SOURCE_DIR) + "/data/coeffnoise.dat";

// Runs with the simulated sensor, as every child of the protocol inherits it.
struct SimulatedSensor : testing::Test {
    static void SetUpTestSuite() { setenv("LUMIRO_SIM", "1", 1); }
};

StressProtocol::Settings settingsFor(const ScratchDir &dir) {
    StressProtocol::Settings s;
    s.folder = dir.path();
    s.program = stressmon;
    s.coefficients = coefficients;
    return s;
}

bool idle(const StressProtocol &p) {
    return p.status().activity == StressProtocol::Activity::idle;
}

bool inSession(const StressProtocol &p) {
    return p.status().activity == StressProtocol::Activity::session;
}

// Every file in the folder with its content, to show a refusal wrote nothing.
std::string folderSnapshot(const ScratchDir &dir) {
    std::string all;
    for (const char *f : {"status.txt", "username.txt", "exit.txt", "session.txt", "config.txt", "users.txt",
                          "eventlog.txt", "status.txt.new"}) {
        all += std::string(f) + (fileExists(dir.file(f)) ? "=" + readFile(dir.file(f)) : " missing") + "\n";
    }
    return all;
}

uint64_t eventsOf(StressProtocol &p, const std::string &name) {
    for (const auto &u : p.events()) {
        if (u.name == name) return u.count;
    }
    return 0;
}

using StressProtocolRun = SimulatedSensor;

// A stressmon already running in the folder (started by hand) holds its lock: the protocol
// neither empties its control files nor starts a second one there, and says why.
TEST_F(StressProtocolRun, AStressmonOfSomeoneElsesInTheFolderIsLeftAlone) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), readFile(coefficients));
    ChildProcess other(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(waitUntil([&] { return other.out().find("Timer started") != std::string::npos; }))
        << other.err();
    writeFile(dir.file("username.txt"), "kept\n");
    StressProtocol p(settingsFor(dir));
    ASSERT_TRUE(p.configure("ann", 1, 1).done());
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    EXPECT_EQ(p.status().problem, "another stressmon runs in this folder; stop it first");
    EXPECT_EQ(readFile(dir.file("username.txt")), "kept\n");
    EXPECT_TRUE(other.running());
}

TEST_F(StressProtocolRun, ConfigureThenSessionWithRecordingThenRestartReplaysNothing) {
    ScratchDir dir;
    {
        StressProtocol p(settingsFor(dir));
        ASSERT_TRUE(p.configure("ann", 1, 1).done());
        ASSERT_TRUE(waitUntil([&] { return idle(p); }));
        ASSERT_EQ(p.status().problem, "");
        EXPECT_EQ(readFile(dir.file("users.txt")), "ann/99/99/99\n");
        EXPECT_EQ(readFile(dir.file("config.txt")), "1\n2\n");
        EXPECT_EQ(readFile(dir.file("status.txt")), "0\n");  // the request taken back

        ASSERT_TRUE(p.startSession("ann").done());
        // Taken up once the configuration is over: its readings are all in.
        ASSERT_TRUE(waitUntil([&] { return inSession(p); })) << p.status().problem;
        const std::size_t configured = p.readingsAfter(0, 10000).size();
        EXPECT_GT(configured, 0u);  // the configuration's ticks print their readings
        ASSERT_TRUE(p.setRecording(true).done());
        ASSERT_TRUE(waitUntil([&] { return eventsOf(p, "ann") >= 50; })) << p.status().problem;
        ASSERT_TRUE(p.setRecording(false).done());
        ASSERT_TRUE(p.endSession().done());
        EXPECT_TRUE(idle(p));
        EXPECT_EQ(readFile(dir.file("session.txt")), "1\n0\n0\n");
        EXPECT_EQ(readFile(dir.file("exit.txt")), "0\n0\n1\n");

        // stressmon takes the next request only once the session is over, so from then on the
        // log is what the recording logged: an event and an "als   white" line for each of its
        // ticks, and no line printed while not recording.
        ASSERT_TRUE(p.startSession("ann").done());
        ASSERT_TRUE(waitUntil([&] { return inSession(p); })) << p.status().problem;
        const uint64_t logged = eventsOf(p, "ann");
        EXPECT_GE(logged, 50u);
        EXPECT_EQ(p.readingsAfter(0, 10000).size(), configured + logged);
        ASSERT_TRUE(p.endSession().done());
    }
    // A fresh stressmon in the same folder starts from empty control files: the old
    // configuration and session are not run again.
    const std::string users = readFile(dir.file("users.txt"));
    const std::string events = readFile(dir.file("eventlog.txt"));
    StressProtocol p(settingsFor(dir));
    ASSERT_TRUE(p.configure("bob", 1, 1).done());
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    EXPECT_EQ(readFile(dir.file("users.txt")), users + "bob/99/99/99\n");
    EXPECT_EQ(readFile(dir.file("username.txt")), "bob\n");
    EXPECT_EQ(readFile(dir.file("config.txt")), "1\n2\n");
    EXPECT_EQ(readFile(dir.file("eventlog.txt")), events);
}

TEST_F(StressProtocolRun, RefusalsWriteNothing) {
    ScratchDir dir;
    writeFile(dir.file("users.txt"), "ann/99/99/99\n");
    StressProtocol p(settingsFor(dir));
    const std::string before = folderSnapshot(dir);
    struct Refusal {
        const char *what;
        std::function<Answer()> call;
        Answer::Kind kind;
    } refusals[] = {
        {"no record", [&] { return p.startSession("bob"); }, Answer::Kind::missing},
        {"a prefix of a record's name", [&] { return p.startSession("an"); }, Answer::Kind::missing},
        {"bad name", [&] { return p.startSession("ann/99"); }, Answer::Kind::invalid},
        {"long name", [&] { return p.configure(std::string(33, 'a'), 1, 1); }, Answer::Kind::invalid},
        {"newline in name", [&] { return p.configure("eve\n1", 1, 1); }, Answer::Kind::invalid},
        {"short phase", [&] { return p.configure("eve", 0.1, 1); }, Answer::Kind::invalid},
        {"second record", [&] { return p.configure("ann", 1, 1); }, Answer::Kind::conflict},
        {"record outside a session", [&] { return p.setRecording(true); }, Answer::Kind::conflict},
        {"end outside a session", [&] { return p.endSession(); }, Answer::Kind::conflict},
    };
    for (const auto &r : refusals) {
        const Answer a = r.call();
        EXPECT_EQ(a.kind, r.kind) << r.what;
        EXPECT_NE(a.message, "") << r.what;
    }
    EXPECT_EQ(folderSnapshot(dir), before);
    EXPECT_FALSE(p.status().running);

    // While a configuration runs, a second request is refused and adds no line.
    ASSERT_TRUE(p.configure("eve", 2, 1).done());
    ASSERT_TRUE(waitUntil([&] { return p.status().phase == "rest"; })) << p.status().problem;
    const std::string during = folderSnapshot(dir);
    EXPECT_EQ(p.startSession("ann").kind, Answer::Kind::conflict);
    EXPECT_EQ(p.configure("zed", 1, 1).kind, Answer::Kind::conflict);
    EXPECT_EQ(p.shutDown().kind, Answer::Kind::conflict);
    EXPECT_EQ(folderSnapshot(dir), during);
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    EXPECT_EQ(readFile(dir.file("users.txt")), "ann/99/99/99\neve/99/99/99\n");
}

TEST_F(StressProtocolRun, AStressmonThatDiesIsReportedWithItsLastWords) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "");  // stressmon refuses an empty filter and ends
    StressProtocol p(settingsFor(dir));
    ASSERT_TRUE(p.configure("ann", 1, 1).done());
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    const std::string problem = p.status().problem;
    EXPECT_NE(problem.find("stressmon ended with exit status 1"), std::string::npos) << problem;
    EXPECT_NE(problem.find("coefficients"), std::string::npos) << problem;  // its own words
    EXPECT_FALSE(p.status().running);

    // A stressmon killed in a session ends the session, and the next request starts afresh.
    // Here a stand-in kills its stressmon 8 s after the start.
    writeFile(dir.file("coeffnoise.dat"), readFile(coefficients));
    writeFile(dir.file("users.txt"), "ann/99/99/99\n");
    writeFile(dir.file("doomed"), "#!/bin/sh\nexec timeout -s KILL 8 " + stressmon + "\n");
    ASSERT_EQ(chmod(dir.file("doomed").c_str(), 0755), 0);
    StressProtocol::Settings doomed = settingsFor(dir);
    doomed.program = dir.file("doomed");
    StressProtocol q(doomed);
    ASSERT_TRUE(q.startSession("ann").done());
    ASSERT_TRUE(waitUntil([&] { return inSession(q); })) << q.status().problem;
    ASSERT_TRUE(waitUntil([&] { return idle(q); }));
    EXPECT_NE(q.status().problem.find("doomed ended by signal 9"), std::string::npos) << q.status().problem;
    EXPECT_EQ(q.setRecording(true).kind, Answer::Kind::conflict);
    ASSERT_TRUE(q.startSession("ann").done());
    ASSERT_TRUE(waitUntil([&] { return inSession(q); })) << q.status().problem;
    EXPECT_EQ(readFile(dir.file("username.txt")), "ann\n");
}

}  // namespace
