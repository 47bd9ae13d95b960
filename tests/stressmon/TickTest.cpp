// The sampling tick and what it leans on: the signal guard, the idle loop's folder watch, the
// event log, and ObtainData's
// modes driven tick by tick on the simulated sensor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "stressmon/EventLog.h"
#include "stressmon/FolderWatch.h"
#include "stressmon/ObtainData.h"
#include "stressmon/ProgramState.h"
#include "stressmon/SignalGuard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CountingTimer.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScratchDir.h"
#include "tickio/FileDescriptor.h"
#include "timer/CppTimer.h"

using namespace std::chrono_literals;

namespace {

// Shared by the tests below, so each one sets it to zero before raising anything. It is atomic
// because the handler changes it from signal context.
std::atomic<int> timerSignals{0};
void countSignal(int) {
    timerSignals.fetch_add(1);
}

// raise() sends to the calling thread. While that thread's mask blocks the signal it stays
// pending, and it runs the handler as soon as the mask opens. An inner guard that simply unblocked
// on exit would show up here as a count of 1 too early.
TEST(SignalGuardTest, HoldsTheTimerSignalUntilTheOutermostGuardEnds) {
    struct sigaction count {};
    count.sa_handler = countSignal;
    sigemptyset(&count.sa_mask);
    struct sigaction before {};
    // The former disposition is kept in `before` and put back at the end, so the counting handler
    // does not stay installed for later tests in this process.
    ASSERT_EQ(sigaction(SIGRTMIN, &count, &before), 0);
    timerSignals = 0;
    {
        SignalGuard outer;
        {
            SignalGuard inner;
            raise(SIGRTMIN);
        }
        EXPECT_EQ(timerSignals.load(), 0) << "the inner guard must restore the outer one's mask";
    }
    EXPECT_EQ(timerSignals.load(), 1) << "delivered once the guard ends";
    // With no guard left, raise() returns only after the handler has run, so the count can be
    // checked at once.
    raise(SIGRTMIN);
    EXPECT_EQ(timerSignals.load(), 2);
    sigaction(SIGRTMIN, &before, nullptr);
}

TEST(SignalGuardTest, ASleepInsideAGuardLetsTheTimerSignalInForTheSleepAlone) {
    struct sigaction count {};
    count.sa_handler = countSignal;
    sigemptyset(&count.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGRTMIN, &count, &before), 0);
    timerSignals = 0;
    {
        SignalGuard outer;
        SignalGuard inner;
        raise(SIGRTMIN);
        SignalGuard::sleepLettingTicksIn(timespec{5, 0});  // the pending signal ends it at once
        EXPECT_EQ(timerSignals.load(), 1) << "the signal held off is delivered in the sleep";
        // This second signal arrives after the sleep has put the blocking mask back. It stays
        // pending while both guards live, and brings the count from 1 to 2 when the scope closes.
        raise(SIGRTMIN);
        EXPECT_EQ(timerSignals.load(), 1) << "the guards hold again after the sleep";
    }
    EXPECT_EQ(timerSignals.load(), 2);
    sigaction(SIGRTMIN, &before, nullptr);
}

TEST(FolderWatchTest, AChangeInTheFolderEndsTheWaitATickDoesNot) {
    using namespace std::chrono;
    // Only generous bounds: the least a wait must last, and far less than its limit.
    struct {
        const char *what;
        // Null stands for no change; the lambdas capture nothing, so they convert to this plain
        // function pointer.
        void (*change)(const ScratchDir &);
        // The quiet case must use up its whole 0.3 s. The others get 60 s but must finish in under
        // 30 s, so running into the limit cannot pass for noticing the change.
        timespec limit;
        milliseconds atLeast, below;
        bool ticksDuring;  // the wait lasts long enough to see several 10 ms ticks
    } const cases[] = {
        {"nothing changes", nullptr, {0, 300000000}, 300ms, 30s, true},
        {"a file is written",
         [](const ScratchDir &d) { writeFile(d.file("status.txt"), "1\n"); },
         {60, 0},
         0ms,
         30s,
         false},
        {"a file is replaced",
         [](const ScratchDir &d) {
             writeFile(d.file("new.txt"), "2\n");
             std::rename(d.file("new.txt").c_str(), d.file("status.txt").c_str());
         },
         {60, 0},
         0ms,
         30s,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The watch is opened before the changer thread starts, so the change cannot come before
        // there is a watch to see it.
        FolderWatch folder(dir.path().c_str());
        ASSERT_TRUE(folder.watching());
        CountingTimer timer;
        timer.start(10000000);
        std::thread changer([&] {
            // The delay gives the wait time to begin. Nothing guarantees that it has, which is why
            // the change cases accept a wait of 0 ms.
            std::this_thread::sleep_for(100ms);
            if (c.change) c.change(dir);
        });
        const auto start = steady_clock::now();
        folder.waitForChange(c.limit);
        const auto waited = steady_clock::now() - start;
        // The thread uses `c` and `dir` by reference, so it has to end before this round of the
        // loop does.
        changer.join();
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, c.below);
        if (c.ticksDuring) {
            // At one tick per 10 ms, a 300 ms wait has room for about 30; asking for more than 2
            // leaves slack for a loaded machine.
            EXPECT_GT(timer.ticks.load(), 2) << "ticks run during the wait without ending it";
        }
    }
}

TEST(EventLogTest, AppendsWholeRecordsEachFollowedByAnEmptyLine) {
    ScratchDir dir;
    const std::string path = dir.file("eventlog.txt");
    writeFile(path, "earlier\n");
    const std::time_t when = 1700000000;
    char stamp[64];
    // ctime_r formats in the local time zone, so the expected stamp is computed here and not
    // written out. Its text ends in a line end of its own; the extra "\n" in the expected contents
    // is the empty line.
    ASSERT_NE(ctime_r(&when, stamp), nullptr);
    {
        const EventLog log(path);
        log.append("ann", 10, when);
        log.append("bob smith", 10, when + 1);
    }
    const std::time_t later = when + 1;
    char stamp2[64];
    ctime_r(&later, stamp2);
    EXPECT_EQ(readFile(path),
              std::string("earlier\nann-----10-----") + stamp + "\nbob smith-----10-----" + stamp2 + "\n");
}

TEST(EventLogTest, IsCreatedWhenMissing) {
    ScratchDir dir;
    const EventLog log(dir.file("eventlog.txt"));
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(fileExists(dir.file("eventlog.txt")));
    EXPECT_EQ(readFile(dir.file("eventlog.txt")), "");
}

TEST(EventLogTest, ARecordAfterAnUnfinishedLastLineStartsOnALineOfItsOwn) {
    ScratchDir dir;
    const std::string path = dir.file("eventlog.txt");
    writeFile(path, "ann-----1");  // a run killed mid-record
    const std::time_t when = 1700000000;
    char stamp[64];
    ASSERT_NE(ctime_r(&when, stamp), nullptr);
    // Capturing starts before the log is opened, so the notice is caught whether it comes on
    // opening or on the first append.
    OutputCapture capturedErr(STDERR_FILENO);
    {
        const EventLog log(path);
        log.append("ann", 10, when);
    }
    EXPECT_EQ(capturedErr.text(),
              "read " + path + ": last line unfinished, the next record starts on a line of its own\n");
    EXPECT_EQ(readFile(path), std::string("ann-----1\nann-----10-----") + stamp + "\n");
}

// On a full disc the file keeps whole records only; the failure is said once for as long as it lasts.
TEST(EventLogTest, ARecordThatDoesNotFitIsTakenBackAndTheFailureSaidOnce) {
    ScratchDir dir;
    const std::string path = dir.file("eventlog.txt");
    std::string earlier;
    for (int i = 0; i < 100; ++i) earlier += "bob-----10-----Tue Nov 14 22:13:20 2023\n\n";
    writeFile(path, earlier);
    const std::time_t when = 1700000000;
    char stamp[64];
    ASSERT_NE(ctime_r(&when, stamp), nullptr);
    const std::string record = std::string("ann-----10-----") + stamp + "\n";
    const EventLog log(path);
    std::string notes;
    {
        // Each record is 41 bytes (15 of prefix, 25 of ctime text, 1 line end), and the 100
        // earlier ones are as long, 4100 in all. The limit is 4100 + 82 + 10 = 4192, so the third
        // record gets 10 bytes in before writing fails. The limit covers the captured standard
        // error too, and at this size the message still fits under it.
        const FileSizeLimit full(earlier.size() + 2 * record.size() + 10);  // two records and a part
        OutputCapture capturedErr(STDERR_FILENO);
        for (int i = 0; i < 5; ++i) log.append("ann", 10, when);
        notes = capturedErr.text();
    }
    EXPECT_EQ(readFile(path), earlier + record + record);
    EXPECT_EQ(notes, "write " + path + ": File too large, stress events not stored until a write succeeds\n");
    // The limit is gone and the same log object is still open: this record must follow the second
    // one directly, with nothing left of the three that failed.
    log.append("ann", 10, when);
    EXPECT_EQ(readFile(path), earlier + record + record + record);
}

// A program state in a scratch folder on a steady simulated light of 100 ambient-light and
// 300 white counts (100 ms, gain 1: 0.0576 lux a count), with a two-tap 0.5/0.5 filter.
class ObtainDataTest : public testing::Test {
protected:
    void SetUp() override {
        // 100 counts are 5.76 lux; the extra 0.0001 keeps the light just above that, so a count
        // rounded down is not 99.
        ASSERT_EQ(setenv("LUMIRO_SIM", "lux=5.7601,white=3,depth=0", 1), 0);
        ASSERT_NE(getcwd(home, sizeof home), nullptr);
        writeFile(dir.file("coeffnoise.dat"), "0.5\n0.5\n");
        // The state is given no folder, so the change of directory has to come before it is built
        // for relative names to lead into the scratch folder.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        state = std::make_unique<ProgramState>();
        state->veml6030.init(0x48);
        // The first conversion completes one integration time after power-on.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // A reading of 0 means no conversion has finished yet. The deadline turns a sensor that
        // never delivers into a failed assertion instead of a hang.
        while (state->veml6030.getALS() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(state->veml6030.getALS(), 100);
        ASSERT_EQ(state->veml6030.getWhite(), 300);
        out = FileDescriptor(open(dir.file("ticks.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_TRUE(out.valid());
        tick = std::make_unique<ObtainData>(*state, out.get());
        state->beg = 1;  // past the first tick's wait
    }
    void TearDown() override {
        // The tick was built on `*state` and on the descriptor in `out`, so it goes first. The
        // working directory is moved back before the `dir` member is destroyed.
        tick.reset();
        state.reset();
        ASSERT_EQ(chdir(home), 0);
    }

    std::vector<std::string> printed() const { return splitLines(readFile(dir.file("ticks.txt"))); }
    std::vector<std::string> events() const { return splitLines(readFile(dir.file("eventlog.txt"))); }

    char home[4096] = {};
    ScratchDir dir;
    std::unique_ptr<ProgramState> state;
    FileDescriptor out;
    std::unique_ptr<ObtainData> tick;
};

TEST_F(ObtainDataTest, FiltersEachChannelOnItsOwn) {
    state->isession = 1;
    // The filter starts with an empty history: 0.5 * 100 + 0.5 * 0 = 50 and 0.5 * 300 + 0.5 * 0 =
    // 150. On the second tick both taps hold a sample, giving 100 and 300.
    tick->timerEvent();
    tick->timerEvent();
    // Half of each channel's first sample, then the full steady counts: no channel leaks
    // into the other.
    EXPECT_EQ(printed(), (std::vector<std::string>{"50   150", "100   300"}));
}

TEST_F(ObtainDataTest, ModesDecideWhatATickDoes) {
    struct Case {
        int isession, iconfig;
        bool prints;
        int rest, run;  // after the tick; both start at 7
    };
    // The order of the rows matters. The filter keeps its history between them, and the two
    // session rows fill both taps before the configuration rows read a result.
    const Case cases[] = {
        {1, 1, true, 7, 7},  // a session takes precedence over a configuration phase
        {1, 2, true, 7, 7},  {0, 1, true, 99, 7}, {0, 2, true, 7, 99},
        {0, 0, false, 7, 7}, {0, 3, false, 7, 7}, {2, 0, false, 7, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "isession " << c.isession << ", iconfig " << c.iconfig);
        const std::size_t before = printed().size();
        state->isession = c.isession;
        state->iconfig = c.iconfig;
        // Both values are set back for each row, so a result left by an earlier row cannot pass
        // for this one's.
        state->iuserrest = 7;
        state->iuserrun = 7;
        state->iuserstress = 0;
        const unsigned ticks = state->ticks;
        tick->timerEvent();
        // Ticks are counted in the idle modes too, where nothing is printed.
        EXPECT_EQ(state->ticks, ticks + 1);
        EXPECT_EQ(printed().size(), before + (c.prints ? 1 : 0));
        EXPECT_EQ(state->iuserrest, c.rest);
        EXPECT_EQ(state->iuserrun, c.run);
        if (!c.prints) {
            EXPECT_EQ(state->veml6030.als, 100) << "raw reading kept";
            EXPECT_EQ(state->veml6030.white, 300) << "raw reading kept";
        }
    }
}

TEST_F(ObtainDataTest, EverySessionTickAtStressTenOrMoreIsLogged) {
    state->username = "ann";
    state->isession = 1;
    state->iuserstress = 9;
    tick->timerEvent();
    EXPECT_TRUE(events().empty());
    state->iuserstress = 10;
    tick->timerEvent();
    tick->timerEvent();
    state->iuserstress = 56;
    tick->timerEvent();
    const auto lines = events();
    // Stress 9 logs nothing, 10 logs on both of its ticks and 56 once: three records, each a text
    // line and an empty one.
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        // rfind() with position 0 tests for a prefix. The record written at stress 56 must match
        // as well, so the 10 in it does not follow the current value.
        EXPECT_EQ(lines[i].rfind("ann-----10-----", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i + 1], "");
    }
    EXPECT_EQ(printed().size(), 4u) << "every session tick prints its readings";
}

}  // namespace
