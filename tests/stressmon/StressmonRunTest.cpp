// stressmon end to end: the real program in a scratch folder on the simulated sensor,
// driven through its control files as a front-end would, checked by what a user sees.
// Every run that gets past start-up spends the first tick's 3 s wait; the bounds are generous.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

const std::string stressmon = std::string(LUMIRO_BIN_DIR) + "/stressmon";
const std::string stressfront = std::string(LUMIRO_SOURCE_DIR) + "/tools/stressfront";
constexpr auto generous = 20s;

// 100 ambient-light and 300 white counts at the configuration stressmon leaves (100 ms, gain 1).
const std::map<std::string, std::string> steadyLight{{"LUMIRO_SIM", "lux=5.7601,white=3,depth=0"}};

bool isDigits(const std::string &text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits, the gap, digits.
bool isNumberPair(const std::string &text, const std::string &gap) {
    const auto at = text.find(gap);
    return at != std::string::npos && isDigits(text.substr(0, at)) && isDigits(text.substr(at + gap.size()));
}

// "als   white": two counts and three blanks.
bool isTickLine(const std::string &line) {
    return isNumberPair(line, "   ");
}

const std::string errorMode = "Error Reading the configuration mode";

// Every line stressmon prints is a tick line, one of its messages, or the driver's trace of a
// register write ("W", the command code, the value), so a torn or spliced line is none of them.
void expectOnlyOwnLines(const std::vector<std::string> &lines) {
    const std::set<std::string> messages{"Initialized Sensor", "loop entered",       "Timer started",
                                         "left loop",          "Username not Found", errorMode,
                                         "set up failed",      "error writing"};
    const std::string trace = "W       ";
    for (const auto &line : lines) {
        const bool traced =
            line.rfind(trace, 0) == 0 && isNumberPair(line.substr(trace.size()), "           ");
        EXPECT_TRUE(isTickLine(line) || messages.count(line) == 1 || traced) << '"' << line << '"';
    }
}

// Ends the run, so its output is complete, and checks every line of it.
void stopAndCheckOutput(ChildProcess &run) {
    run.kill();
    expectOnlyOwnLines(run.outLines());
}

// Whether text has the shape of the pattern: 'A' an upper-case letter, 'a' a lower-case one,
// '9' a digit, '_' a digit or a blank, anything else itself.
bool hasShape(const std::string &text, const std::string &pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        switch (pattern[i]) {
            case 'A':
                if (c < 'A' || c > 'Z') return false;
                break;
            case 'a':
                if (c < 'a' || c > 'z') return false;
                break;
            case '9':
                if (!digit) return false;
                break;
            case '_':
                if (!digit && c != ' ') return false;
                break;
            default:
                if (c != pattern[i]) return false;
        }
    }
    return true;
}

std::vector<std::string> tickLines(const ChildProcess &p) {
    std::vector<std::string> ticks;
    for (const auto &line : p.outLines())
        if (isTickLine(line)) ticks.push_back(line);
    return ticks;
}

std::size_t countLines(const std::vector<std::string> &lines, const std::string &text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

// Whether the tick prints nothing while stressmon waits between requests. With a mode it does
// not take in "status.txt" it answers at every poll, and each poll waits for a tick: tick
// lines printed while idle would show among the answers.
testing::AssertionResult quietWhileIdle(const ChildProcess &p, const std::string &statusFile) {
    constexpr std::size_t answers = 20;
    const std::size_t before = countLines(p.outLines(), errorMode);
    writeFile(statusFile, "5\n");
    if (!waitUntil([&] { return countLines(p.outLines(), errorMode) >= before + answers; }))
        return testing::AssertionFailure() << "no answers to a bad mode:\n" << p.out();
    const auto lines = p.outLines();
    std::size_t seen = 0, ticks = 0;
    for (const auto &line : lines) {
        if (line == errorMode && ++seen == before + answers) break;
        if (seen > before && isTickLine(line)) ++ticks;
    }
    if (ticks > 0) return testing::AssertionFailure() << ticks << " tick lines among the answers";
    return testing::AssertionSuccess();
}

// Every record of the event log is one line, then an empty line.
void expectEventRecords(const std::string &text, const std::string &name) {
    const auto lines = splitLines(text);
    ASSERT_EQ(lines.size() % 2, 0u) << text;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        ASSERT_EQ(lines[i].rfind(name, 0), 0u) << lines[i];
        // ctime's form: weekday, month, day, time, year.
        EXPECT_TRUE(hasShape(lines[i].substr(name.size()), "-----10-----Aaa Aaa _9 99:99:99 9999"))
            << lines[i];
        EXPECT_EQ(lines[i + 1], "");
    }
    EXPECT_EQ(text.back(), '\n');
}

TEST(StressmonStartUpTest, AFailureBuildingTheFiltersEndsStartUpBeforeAnyFileIsTouched) {
    // Two million taps want some 48 MB, far beyond a 20 MB address space (stressmon needs about 6).
    const std::string noNumbers = "no numbers here\n";
    std::string manyTaps;
    for (int i = 0; i < 2000000; ++i) manyTaps += "0\n";
    const struct {
        const std::string *coefficients;  // nullptr: no file
        const char *memoryLimitKb;        // nullptr: none
        const char *message;
        bool advised;  // told where the default file is: the file is at fault
    } cases[] = {
        {nullptr, nullptr, "Could not open file with coefficients: coeffnoise.dat\n", true},
        {&noNumbers, nullptr, "The filter has no coefficients. nTaps = 0.\n", true},
        {&manyTaps, "20000", "std::bad_alloc\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves far more address space than such a limit allows.
        if (c.memoryLimitKb) continue;
#endif
        ScratchDir dir;
        if (c.coefficients) writeFile(dir.file("coeffnoise.dat"), *c.coefficients);
        writeFile(dir.file("white.txt"), "earlier run\n");
        std::vector<std::string> args;
        if (c.memoryLimitKb)
            args = {"-c", std::string("ulimit -v ") + c.memoryLimitKb + " && exec '" + stressmon + "'"};
        ChildProcess run(c.memoryLimitKb ? "/bin/bash" : stressmon, dir.path(), {{"LUMIRO_SIM", "1"}}, args);
        EXPECT_EQ(run.waitExit(generous), 1);
        if (!c.advised) {
            EXPECT_EQ(run.err(), c.message);
        } else {
            // A folder without a usable file is told where the default one is and how to make one.
            const std::string err = run.err();
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
            const std::string advice = err.substr(std::min(err.size(), std::string(c.message).size()));
            EXPECT_EQ(advice.rfind(
                          "coeffnoise.dat: stressmon reads its filter from the folder it runs in; copy the "
                          "default one here (cp /",
                          0),
                      0u)
                << advice;
            EXPECT_THAT(advice,
                        HasSubstr("/coeffnoise.dat .), or make one with tools/design_coeffnoise.py\n"));
            EXPECT_EQ(std::count(advice.begin(), advice.end(), '\n'), 1);
            // The file named is there, by a path a user can type as it stands.
            const std::size_t from = advice.find("(cp ") + 4;
            const std::string named = advice.substr(from, advice.find(" .)") - from);
            EXPECT_TRUE(fileExists(named)) << named;
            EXPECT_EQ(named.find("/../"), std::string::npos) << named;
        }
        EXPECT_EQ(run.out(), "");
        EXPECT_EQ(readFile(dir.file("white.txt")), "earlier run\n");
        EXPECT_FALSE(fileExists(dir.file("eventlog.txt")));
    }
}

// Words after the filter's numbers end the count, as the loader is specified; a line on standard
// error names the file, where and what, and standard output is the same as with the numbers alone.
TEST(StressmonStartUpTest, TextAfterTheFilterIsNamedOnStandardErrorAndTheNumbersTaken) {
    const struct {
        std::string coefficients;
        std::string err;
    } cases[] = {
        {"0.5\n0.5\n", ""},
        {"0.5\n0.5\n# a second filter\n0.2\n",
         "coeffnoise.dat: line 3: '#' is not a number; the filter takes the 2 numbers before it and "
         "ignores the rest\n"},
    };
    std::vector<std::vector<std::string>> outputs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.coefficients);
        ScratchDir dir;
        writeFile(dir.file("coeffnoise.dat"), c.coefficients);
        ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
        ASSERT_TRUE(run.waitForOutput(
            [](const std::string &out) { return out.find("Timer started") != std::string::npos; }, generous))
            << run.err();
        EXPECT_EQ(run.err(), c.err);
        run.kill();
        outputs.push_back(run.outLines());
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// No sensor: readings of 65534 would start sessions and log stress events, so start-up ends
// after the sensor's set-up, with its lines kept (tests/i2c has the other missing sensors).
TEST(StressmonStartUpTest, AFailedSensorSetUpEndsStartUp) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("white.txt"), "earlier run\n");
    ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "fail=setup"}});
    EXPECT_EQ(run.waitExit(generous), 1);
    EXPECT_EQ(run.outLines(),
              (std::vector<std::string>{"set up failed", "W       0           0", "error writing"}));
    EXPECT_THAT(run.err(), HasSubstr("no sensor at 0x48"));
    EXPECT_EQ(readFile(dir.file("white.txt")), "");
    EXPECT_TRUE(fileExists(dir.file("eventlog.txt"))) << "opened with the program-wide objects";
    EXPECT_EQ(readFile(dir.file("eventlog.txt")), "");
}

// Two stressmons in one folder took every request twice, and logged every event twice: the
// second is refused before it touches a file, and the folder is free again once the first ends.
TEST(StressmonStartUpTest, ASecondStressmonInTheFolderIsRefused) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    ChildProcess first(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(first.waitForOutput(
        [](const std::string &out) { return out.find("Timer started") != std::string::npos; }, generous))
        << first.err();
    writeFile(dir.file("white.txt"), "the first run's\n");
    ChildProcess second(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    EXPECT_EQ(second.waitExit(generous), 1);
    EXPECT_EQ(second.err(), "flock stressmon.lock: another stressmon runs in this folder; stop it first\n");
    EXPECT_EQ(second.out(), "");
    EXPECT_EQ(readFile(dir.file("white.txt")), "the first run's\n");
    EXPECT_TRUE(first.running());

    first.kill();
    EXPECT_EQ(first.waitExit(generous), -1);
    ChildProcess third(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    EXPECT_TRUE(third.waitForOutput(
        [](const std::string &out) { return out.find("Timer started") != std::string::npos; }, generous))
        << third.err();
}

// With no room for a pending signal the kernel cannot create the timer.
TEST(StressmonStartUpTest, ATimerThatCannotBeCreatedEndsStartUp) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    ChildProcess run("/bin/bash", dir.path(), {{"LUMIRO_SIM", "1"}},
                     {"-c", "ulimit -i 0 && exec '" + stressmon + "'"});
    EXPECT_EQ(run.waitExit(generous), 1);
    EXPECT_EQ(run.err(), "Could not create timer\n");
    EXPECT_EQ(run.outLines(), (std::vector<std::string>{"W       0           0", "W       3           0",
                                                        "Initialized Sensor", "loop entered"}));
}

// Both configurations' phases are in place before the start, so the control loop meets every
// phase at once: each must still wait for a tick in it. The first (phases 1, 1) never runs
// the run phase, so its run value keeps the fresh 0; the second (0, 1, 0, 0, 2) marks both.
TEST(StressmonRunTest, ConfigurationsRecordWhatTheirPhasesMarked) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("status.txt"), "2\n");
    writeFile(dir.file("username.txt"), "bob\nann\n");
    writeFile(dir.file("config.txt"), "1\n1\n0\n1\n0\n0\n2\n");
    ChildProcess run(stressmon, dir.path(), steadyLight);
    ASSERT_TRUE(waitUntil([&] { return splitLines(readFile(dir.file("users.txt"))).size() >= 2; }))
        << run.out() << run.err();
    EXPECT_EQ(readFile(dir.file("users.txt")), "bob/99/0/99\nann/99/99/99\n");

    const auto lines = run.outLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"W       0           0", "W       3           0",
                                        "Initialized Sensor", "loop entered", "Timer started", "left loop"}));
    // The request still stands: a third configuration waits for a name. Once it has one and
    // its phases, it ends, and the finished configuration leaves the tick idle.
    ASSERT_TRUE(waitUntil([&] { return countLines(run.outLines(), "left loop") == 3; })) << run.out();
    writeFile(dir.file("status.txt"), "5\n");
    appendFile(dir.file("username.txt"), "cy\n");
    appendFile(dir.file("config.txt"), "1\n2\n");
    ASSERT_TRUE(waitUntil([&] {
        const std::string users = readFile(dir.file("users.txt"));
        return splitLines(users).size() >= 3 && users.back() == '\n';
    })) << run.out()
        << run.err();
    EXPECT_EQ(readFile(dir.file("users.txt")), "bob/99/0/99\nann/99/99/99\ncy/99/99/99\n");
    EXPECT_TRUE(quietWhileIdle(run, dir.file("status.txt")));
    EXPECT_EQ(run.err(), "");
    stopAndCheckOutput(run);
}

// Modes other than 1 and 2, a negative one included, are answered at every poll, and
// polling goes on: "left loop" and the error in pairs, then the configuration of a later 2.
TEST(StressmonRunTest, OtherModesAreAnsweredAtEveryPollUntilARequest) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("username.txt"), "ann\n");
    writeFile(dir.file("config.txt"), "1\n2\n");
    ChildProcess run(stressmon, dir.path(), steadyLight);
    for (const char *mode : {"5\n", "-1\n"}) {
        SCOPED_TRACE(mode);
        const std::size_t before = countLines(run.outLines(), errorMode);
        writeFile(dir.file("status.txt"), mode);
        // At most one of these answers a poll of the mode before.
        ASSERT_TRUE(waitUntil([&] { return countLines(run.outLines(), errorMode) >= before + 3; }))
            << run.out() << run.err();
    }
    writeFile(dir.file("status.txt"), "2\n");
    // users.txt may be there, empty, a moment before its record is written.
    ASSERT_TRUE(waitUntil([&] { return !readFile(dir.file("users.txt")).empty(); }))
        << run.out() << run.err();
    EXPECT_EQ(readFile(dir.file("users.txt")), "ann/99/99/99\n");
    // The request still stands: the next configuration waits for a name.
    const auto pickedUpAgain = [&] {
        const auto lines = run.outLines();
        return countLines(lines, "left loop") == countLines(lines, errorMode) + 2;
    };
    ASSERT_TRUE(waitUntil(pickedUpAgain)) << run.out();
    stopAndCheckOutput(run);

    std::vector<std::string> messages;
    for (const auto &line : run.outLines())
        if (!isTickLine(line)) messages.push_back(line);
    const std::size_t errors = countLines(messages, errorMode);
    std::vector<std::string> expected{"W       0           0", "W       3           0", "Initialized Sensor",
                                      "loop entered", "Timer started"};
    for (std::size_t i = 0; i < errors; ++i) {
        expected.push_back("left loop");
        expected.push_back(errorMode);
    }
    expected.insert(expected.end(), {"left loop", "left loop"});
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(run.err(), "");
}

// A phase that meets a 0 line has not opened yet: the tick must go quiet until the next
// non-zero line, then mark the run phase it opens.
TEST(StressmonRunTest, ATickIsQuietWhileAConfigurationPhaseWaitsOnZeroLines) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    writeFile(dir.file("status.txt"), "2\n");
    writeFile(dir.file("username.txt"), "ann\n");
    writeFile(dir.file("config.txt"), "1\n0\n");
    ChildProcess run(stressmon, dir.path(), steadyLight);
    ASSERT_TRUE(waitUntil([&] { return !tickLines(run).empty(); })) << run.out() << run.err();
    // Lines it passes over, each said on standard error as it reads it: the first says the 0
    // has been read, and from then to the second the tick must print nothing.
    const auto passedOver = [&](const char *line) {
        appendFile(dir.file("config.txt"), std::string(line) + "\n");
        const std::string note =
            "read config.txt: no number in line \"" + std::string(line) + "\", passed over\n";
        return waitUntil([&] { return run.err().find(note) != std::string::npos; });
    };
    ASSERT_TRUE(passedOver("x")) << run.err();
    const std::size_t quiet = tickLines(run).size();
    ASSERT_TRUE(passedOver("y")) << run.err();
    EXPECT_EQ(tickLines(run).size(), quiet) << "ticks go on while the 0 is the last line read";
    EXPECT_FALSE(fileExists(dir.file("users.txt")));

    appendFile(dir.file("config.txt"), "2\n");
    // The file is made a moment before its record is written: wait for a whole line.
    ASSERT_TRUE(waitUntil([&] {
        const std::string users = readFile(dir.file("users.txt"));
        return !users.empty() && users.back() == '\n';
    })) << run.out()
        << run.err();
    EXPECT_EQ(readFile(dir.file("users.txt")), "ann/99/99/99\n");
    EXPECT_GT(tickLines(run).size(), quiet);
    EXPECT_EQ(run.err(),
              "read config.txt: no number in line \"x\", passed over\n"
              "read config.txt: no number in line \"y\", passed over\n");
    stopAndCheckOutput(run);
}

// The session walk: exit lines 0, 0, 1 and session lines 1, 1, 0, 0, fed over time, then
// a second session (status still 1) whose first session line 1 comes with exit line 1.
TEST(StressmonRunTest, SessionsFollowTheFrontEndAndLogEveryEvent) {
    ScratchDir dir;
    const std::string eventLog = dir.file("eventlog.txt");
    writeFile(dir.file("coeffnoise.dat"), "0.5\n0.5\n");
    writeFile(dir.file("users.txt"), "bob/11/22/33\nann/12/34/56\n");
    writeFile(dir.file("username.txt"), "ann\nzed\n");
    writeFile(dir.file("status.txt"), "1\n");
    writeFile(dir.file("exit.txt"), "0\n0\n");
    writeFile(dir.file("session.txt"), "1\n");
    ChildProcess run(stressmon, dir.path(), steadyLight);

    // Recording: every tick prints, and ann's stress 56 logs every tick.
    ASSERT_TRUE(waitUntil([&] { return tickLines(run).size() >= 2; })) << run.out() << run.err();
    const auto ticks = tickLines(run);
    EXPECT_EQ(ticks[0], "50   150") << "each channel through its own fresh two-tap filter";
    EXPECT_EQ(ticks[1], "100   300");
    EXPECT_EQ(countLines(run.outLines(), "Username not Found"), 1u);
    ASSERT_TRUE(waitUntil([&] { return splitLines(readFile(eventLog)).size() >= 6; }));

    // After the 0 the session waits for its next session line and passes over one that holds
    // no number, saying so: by then the recording stretch is over, and the log must not grow.
    const std::string passedOver = "read session.txt: no number in line \"x\", passed over\n";
    appendFile(dir.file("session.txt"), "1\n0\nx\n");
    ASSERT_TRUE(waitUntil([&] { return run.err() == passedOver; })) << run.err();
    const std::string annEvents = readFile(eventLog);
    expectEventRecords(annEvents, "ann");

    appendFile(dir.file("session.txt"), "0\n");
    appendFile(dir.file("exit.txt"), "1\n");
    // The session ends; the request still stands, so zed's session starts: no record for zed.
    ASSERT_TRUE(waitUntil([&] { return countLines(run.outLines(), "Username not Found") == 3; }))
        << run.out();
    EXPECT_EQ(countLines(run.outLines(), "left loop"), 2u);
    EXPECT_EQ(readFile(eventLog), annEvents) << "the recording stretch ends on session line 0";

    appendFile(dir.file("exit.txt"), "0\n");
    appendFile(dir.file("session.txt"), "1\n");
    appendFile(dir.file("exit.txt"), "1\n");
    // The next request taken: zed's session, ended on session line 1, logged nothing.
    ASSERT_TRUE(waitUntil([&] { return countLines(run.outLines(), "left loop") == 3; })) << run.out();
    EXPECT_EQ(readFile(eventLog), annEvents);
    EXPECT_EQ(run.err(), passedOver);
    stopAndCheckOutput(run);
}

// The walk a newcomer makes with the front-end stand-in: configure a user, then a session.
TEST(StressmonRunTest, FrontEndStandInConfiguresAUserAndRecordsASession) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), readFile(std::string(LUMIRO_SOURCE_DIR) + "/data/coeffnoise.dat"));
    ChildProcess run("/bin/sh", dir.path(), {{"LUMIRO_SIM", "1"}},
                     {"-c", "exec '" + stressmon + "' >stressmon.log 2>stressmon.err"});

    // A session before the user has a record is refused, with what to do: it ran on zeroed values,
    // logged nothing and said "stress events logged: 0".
    ChildProcess early(stressfront, dir.path(), {}, {"session", "ann", "--record", "0.5"});
    EXPECT_EQ(early.waitExit(60s), 1) << early.out();
    EXPECT_EQ(early.out(), "");
    EXPECT_THAT(early.err(),
                HasSubstr("stressfront: no record for ann in users.txt: configure the user first"));

    ChildProcess configure(stressfront, dir.path(), {},
                           {"configure", "ann", "--rest", "0.3", "--run", "0.3"});
    ASSERT_EQ(configure.waitExit(60s), 0) << configure.out() << configure.err();
    EXPECT_THAT(configure.out(), HasSubstr("record: ann/99/99/99\n"));

    ChildProcess session(stressfront, dir.path(), {}, {"session", "ann", "--record", "0.5"});
    ASSERT_EQ(session.waitExit(60s), 0) << session.out() << session.err();
    EXPECT_THAT(session.out(), HasSubstr("recording: 0.5 s\n"));
    EXPECT_THAT(session.out(), testing::Not(HasSubstr("stress events logged: 0\n")));

    EXPECT_EQ(readFile(dir.file("users.txt")), "ann/99/99/99\n");
    ASSERT_FALSE(readFile(dir.file("eventlog.txt")).empty());
    expectEventRecords(readFile(dir.file("eventlog.txt")), "ann");
    run.kill();
    const auto console = splitLines(readFile(dir.file("stressmon.log")));
    EXPECT_EQ(countLines(console, "left loop"), 2u);
    expectOnlyOwnLines(console);

    // The stand-in shows the records, the number of events and the first and last of them.
    const auto events = splitLines(readFile(dir.file("eventlog.txt")));
    std::string shown = "== users.txt\nann/99/99/99\n== eventlog.txt: " + std::to_string(events.size() / 2) +
                        (events.size() == 2 ? " event\n" : " events\n") + "first: " + events.front() + "\n";
    if (events.size() > 2) shown += "last:  " + events[events.size() - 2] + "\n";
    ChildProcess show(stressfront, dir.path(), {}, {"show"});
    ASSERT_EQ(show.waitExit(generous), 0) << show.err();
    EXPECT_EQ(show.out(), shown);
    EXPECT_EQ(readFile(dir.file("stressmon.err")), "");
}

}  // namespace

namespace {

// With no stressmon in the folder the stand-in says so at once and writes no request.
TEST(FrontEndStandIn, SaysWhenNoStressmonRunsInTheFolder) {
    const std::vector<std::vector<std::string>> requests = {
        {"configure", "ann"},
        {"session", "ann", "--record", "1"},
    };
    for (const auto &args : requests) {
        SCOPED_TRACE(args[0]);
        ScratchDir dir;
        // A stressmon elsewhere does not count.
        ScratchDir elsewhere;
        writeFile(elsewhere.file("coeffnoise.dat"),
                  readFile(std::string(LUMIRO_SOURCE_DIR) + "/data/coeffnoise.dat"));
        ChildProcess other(stressmon, elsewhere.path(), {{"LUMIRO_SIM", "1"}});
        ASSERT_TRUE(other.waitForOutput(
            [](const std::string &out) { return out.find("Timer started") != std::string::npos; }, generous));

        ChildProcess front(stressfront, dir.path(), {}, args);
        EXPECT_EQ(front.waitExit(generous), 1);
        EXPECT_EQ(front.out(), "");
        EXPECT_THAT(front.err(), HasSubstr("stressfront: no stressmon is running in "));
        for (const char *file : {"status.txt", "username.txt", "exit.txt", "config.txt", "session.txt"}) {
            EXPECT_FALSE(fileExists(dir.file(file))) << file;
        }
    }
}

// Two stand-ins writing one folder's control files would mix their requests: while one holds the
// folder, the other refuses and writes nothing.
TEST(FrontEndStandIn, RefusesWhileAnotherDrivesTheFolder) {
    ScratchDir dir;
    const int held = ::open(dir.file("stressfront.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"configure", "ann"}, std::vector<std::string>{"reset"}}) {
        ChildProcess front(stressfront, dir.path(), {}, args);
        EXPECT_EQ(front.waitExit(generous), 1) << args[0];
        EXPECT_EQ(front.err(), "stressfront: another stressfront drives this folder; wait for it to end\n");
        EXPECT_FALSE(fileExists(dir.file("status.txt"))) << args[0];
    }
    ::close(held);
}

// A name stressmon would keep no record under is refused at once, before a request or a phase:
// stressmon walked both phases first and then said why only on its own standard error.
TEST(FrontEndStandIn, ConfigureRefusesANameNoRecordCanHoldAtOnce) {
    ScratchDir dir;
    for (const std::string &name :
         std::vector<std::string>{"ann lee", "ann/2", "Zo\xc3\xab", "", std::string(33, 'x')}) {
        ChildProcess front(stressfront, dir.path(), {}, {"configure", name});
        EXPECT_EQ(front.waitExit(generous), 1) << name;
        EXPECT_EQ(front.out(), "") << name;
        EXPECT_THAT(front.err(), HasSubstr("cannot be a new user's name: 1 to 32 of A-Z a-z 0-9 _ -\n"))
            << name;
        EXPECT_FALSE(fileExists(dir.file("username.txt"))) << name;
    }
}

// reset empties the requests (and with --all the records), but never under a running stressmon.
TEST(FrontEndStandIn, ResetEmptiesTheControlFilesForAFreshStart) {
    const std::vector<std::string> control{"status.txt", "username.txt", "config.txt", "session.txt",
                                           "exit.txt"};
    const std::vector<std::string> records{"users.txt", "eventlog.txt"};
    const struct {
        std::vector<std::string> args;
        bool recordsKept;
    } cases[] = {{{"reset"}, true}, {{"reset", "--all"}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.size());
        ScratchDir dir;
        for (const auto &file : control) writeFile(dir.file(file), "1\n");
        for (const auto &file : records) writeFile(dir.file(file), "ann/99/99/99\n");
        ChildProcess reset(stressfront, dir.path(), {}, c.args);
        ASSERT_EQ(reset.waitExit(generous), 0) << reset.err();
        for (const auto &file : control) EXPECT_EQ(readFile(dir.file(file)), "") << file;
        for (const auto &file : records) {
            EXPECT_EQ(readFile(dir.file(file)), c.recordsKept ? "ann/99/99/99\n" : "") << file;
        }
    }

    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), readFile(std::string(LUMIRO_SOURCE_DIR) + "/data/coeffnoise.dat"));
    ChildProcess run(stressmon, dir.path(), {{"LUMIRO_SIM", "1"}});
    ASSERT_TRUE(run.waitForOutput(
        [](const std::string &out) { return out.find("Timer started") != std::string::npos; }, generous));
    writeFile(dir.file("username.txt"), "ann\n");
    ChildProcess reset(stressfront, dir.path(), {}, {"reset"});
    EXPECT_EQ(reset.waitExit(generous), 1);
    EXPECT_THAT(reset.err(), HasSubstr("stressmon is running here; stop it first"));
    EXPECT_EQ(readFile(dir.file("username.txt")), "ann\n");
}

}  // namespace
