// The simulated chip as programs reach it: plugged into the I2C layer, chosen by LUMIRO_SIM, in real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "i2c/wiringPiI2C.h"
#include "simulator/SimBusProvider.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;

// The simulated chip plugged into the I2C layer, as a program's sensor does at start-up.
const bool pluggedIn = (SimBusProvider::plugIn(), true);

// Every test opens chips through setUp, which keeps their descriptors here until the test ends.
// This setUp is the fixture's own helper with arguments, not the SetUp hook that GoogleTest calls,
// so a test that never calls it has no chip.
class SimBusTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so no descriptor outlives its test. The variable belongs to
    // the whole process and would otherwise carry over into the next test.
    void TearDown() override {
        for (int fd : opened) ::close(fd);
        unsetenv("LUMIRO_SIM");
    }
    int setUp(const std::string &settings, int address = 0x48) {
        // Must come before the set-up call, which picks its settings from the variable.
        // Overwriting lets one test open several chips with different settings in turn.
        setenv("LUMIRO_SIM", settings.c_str(), 1);
        const int fd = wiringPiI2CSetup(address);
        // A refused set-up is handed back to the caller but not kept, so TearDown has no negative
        // descriptor to close.
        if (fd >= 0) opened.push_back(fd);
        return fd;
    }
    // Polls the ambient-light count until it differs from `from`, for at most `limit`.
    static int waitForNewCount(int fd, int from, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int value = from;
        // A failed read gives -1, which also differs from `from`, so it ends the wait at once and
        // shows up in the caller's comparison.
        while (value == from && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
            value = wiringPiI2CReadReg16(fd, 4);
        }
        // When time runs out this is still `from`, so callers expect a value other than the one
        // they passed in.
        return value;
    }
    std::vector<int> opened;
};

TEST_F(SimBusTest, EachSetUpIsAFreshChipWithItsOwnDescriptor) {
    std::set<int> fds;
    for (int i = 0; i < 3; ++i) {
        const int fd = setUp("1");
        ASSERT_GE(fd, 0);
        fds.insert(fd);
        EXPECT_EQ(wiringPiI2CReadReg16(fd, 0), 0x0001) << "power-up configuration";
    }
    // All three descriptors are still open here, so the system could not hand out the same number
    // twice.
    EXPECT_EQ(fds.size(), 3u);
    EXPECT_EQ(wiringPiI2CWriteReg16(opened[0], 1, 0x1234), 0);
    EXPECT_EQ(wiringPiI2CReadReg16(opened[0], 1), 0x1234);
    EXPECT_EQ(wiringPiI2CReadReg16(opened[1], 1), 0) << "devices do not share registers";
}

TEST_F(SimBusTest, ConversionsRunOnTheMonotonicClockFromSetUp) {
    // With no pulse the light is level, so it doesn't matter when the window falls. 1000.5 x
    // 1.8432 lux gives 1000.5 counts at this setting, cut to 1000; the half count keeps rounding
    // from tipping it over.
    const int fd = setUp("depth=0,white=1.5,lux=" + std::to_string(1000.5 * 1.8432));
    // Taken before the write that powers the chip on, so the measured time can't come out shorter
    // than the window itself.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(wiringPiI2CWriteReg16(fd, 0, 0x1300), 0);  // 25 ms, gain 1/8, powered on
    EXPECT_EQ(waitForNewCount(fd, 0, 2000ms), 1000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 24ms) << "no count before the window ends";
    EXPECT_EQ(wiringPiI2CReadReg16(fd, 5), 1500);
}

TEST_F(SimBusTest, ThePulseRefreshesTheCountEveryWindow) {
    // Fast deep pulse, 25 ms windows: over 400 ms the count takes many values, about one per window.
    const int fd = setUp("lux=10000,depth=0.5,bpm=150");
    // At 150 beats a minute one beat lasts 400 ms, so the polling below covers a whole swing of
    // the pulse.
    wiringPiI2CWriteReg16(fd, 0, 0x1300);
    std::set<int> seen;
    int changes = 0, last = 0;
    const auto end = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < end) {
        const int v = wiringPiI2CReadReg16(fd, 4);
        if (v != last) ++changes;
        last = v;
        seen.insert(v);
        std::this_thread::sleep_for(1ms);
    }
    // The floor is far below the 16 windows that fit into 400 ms, because a busy machine may poll
    // late and miss some. The ceiling is those 16 and one more for a window already under way.
    EXPECT_GE(changes, 5);
    EXPECT_LE(changes, 17) << "at most one new count per 25 ms window";
    // Steady light of 10000 lux would give 5425 counts, and the pulse may only take away from
    // that.
    for (int v : seen) EXPECT_LE(v, 10000 / 1.8432 + 1);
}

TEST_F(SimBusTest, TraceIsReplayedInPlaceOfThePulse) {
    ScratchDir dir;
    writeFile(dir.file("trace.txt"), "# 1000 counts at 25 ms and gain 1/8, then 3000\n1843.7\n5530.5\n");
    // The file has to exist by now, since an unreadable trace ends the program. The first window
    // lies well inside the first 2 s sample: 1843.7 / 1.8432 is 1000.3, so 1000. Sliding towards
    // the second sample would already add about 12 counts.
    const int fd = setUp("rate=0.5,trace=" + dir.file("trace.txt"));  // 2 s per sample
    wiringPiI2CWriteReg16(fd, 0, 0x1300);
    EXPECT_EQ(waitForNewCount(fd, 0, 1000ms), 1000);
}

TEST_F(SimBusTest, FailKeysBreakTheirCalls) {
    struct {
        const char *settings;
        bool setupFails, readFails, writeFails;
    } const cases[] = {{"fail=read", false, true, false},
                       {"fail=write", false, false, true},
                       {"fail=read+write", false, true, true},
                       {"fail=setup", true, true, true}};
    // The bus says nothing itself; errno carries the reason to the caller that reports it.
    for (const auto &c : cases) {
        // Starts before the set-up so that anything printed there is caught too.
        OutputCapture capturedErr(STDERR_FILENO);
        // Successful calls need not clear errno, so a value left from an earlier case could pass
        // for this one's reason.
        errno = 0;
        const int fd = setUp(c.settings);
        EXPECT_EQ(fd < 0, c.setupFails) << c.settings;
        if (c.setupFails) {
            EXPECT_EQ(errno, ENODEV) << c.settings;
        }
        EXPECT_EQ(capturedErr.text(), "") << c.settings;
        errno = 0;
        // After a failed set-up the descriptor is negative and the transfers fail as well, which
        // is why that case expects all three failures. Their errno is checked only on a valid
        // descriptor.
        EXPECT_EQ(wiringPiI2CReadReg16(fd, 0) < 0, c.readFails) << c.settings;
        if (c.readFails && fd >= 0) {
            EXPECT_EQ(errno, EREMOTEIO) << c.settings;
        }
        errno = 0;
        EXPECT_EQ(wiringPiI2CWriteReg16(fd, 0, 0) < 0, c.writeFails) << c.settings;
        if (c.writeFails && fd >= 0) {
            EXPECT_EQ(errno, EREMOTEIO) << c.settings;
        }
    }
}

// A loose wire: the faults begin after a count of transfers (writes count too) or a time, and
// stop again after a count or a time.
TEST_F(SimBusTest, TimedFaultsBeginAndEndAsTold) {
    // With failafter=3 and failfor=2, transfers 1 to 3 are answered, 4 and 5 fail and the sixth is
    // answered again. Without failfor the fault never ends; without failafter it begins at the
    // first transfer.
    const struct {
        const char *settings;
        const char *reads;  // each read in turn: '+' answered, '-' failed
    } counted[] = {
        {"fail=read,failafter=3,failfor=2", "+++--+++"},
        {"fail=read,failafter=0,failfor=1", "-+++"},
        {"fail=read,failafter=2", "++------"},
        {"fail=read+write,failfor=3", "---+"},
    };
    for (const auto &c : counted) {
        // A fresh chip for each case starts its transfer count at zero, and the set-up itself uses
        // up none of it.
        const int fd = setUp(c.settings);
        ASSERT_GE(fd, 0) << c.settings;
        std::string seen;
        for (std::size_t i = 0; c.reads[i] != '\0'; ++i) seen += wiringPiI2CReadReg16(fd, 0) < 0 ? '-' : '+';
        EXPECT_EQ(seen, c.reads) << c.settings;
    }
    // The read takes the one transfer allowed before the fault. Were reads not counted, the first
    // write would succeed and the second would fail.
    const int fd = setUp("fail=write,failafter=1,failfor=1");
    EXPECT_EQ(wiringPiI2CReadReg16(fd, 0), 1) << "a read is a transfer too";
    EXPECT_EQ(wiringPiI2CWriteReg16(fd, 1, 5), -1);
    EXPECT_EQ(wiringPiI2CWriteReg16(fd, 1, 5), 0);

    // In seconds: answered at first, failing once the time has come, answered again after it.
    const int timed = setUp("fail=read,failafter=0.3s,failfor=0.3s");
    EXPECT_GE(wiringPiI2CReadReg16(timed, 0), 0);
    // Polls until reads fail, or answer, as asked. The last read decides the result, so the 10 s
    // limit only keeps a fault that never comes from hanging the test.
    const auto until = [&](bool failing) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while ((wiringPiI2CReadReg16(timed, 0) < 0) != failing && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return (wiringPiI2CReadReg16(timed, 0) < 0) == failing;
    };
    // The order matters: waiting for an answer first would be satisfied before the fault has even
    // begun.
    EXPECT_TRUE(until(true));
    EXPECT_TRUE(until(false));
}

TEST_F(SimBusTest, ABusClockHoldsTheCallerForEachTransfersBitTimes) {
    // Only the least time is checked: a loaded machine may hold the caller longer.
    struct {
        const char *settings;
        // Each byte takes 9 bit-times with its acknowledge. A write sends 4 bytes plus start and
        // stop, 38 in all; a read addresses the chip twice, so 5 bytes plus start, repeated start
        // and stop make 48. At 100 kHz that is 380 and 480 us.
        std::chrono::microseconds read, write;  // 48 and 38 bit-times
    } const cases[] = {{"bus=100000", 480us, 380us}, {"bus=400000", 120us, 95us}};
    for (const auto &c : cases) {
        const int fd = setUp(c.settings);
        ASSERT_GE(fd, 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(wiringPiI2CWriteReg16(fd, 1, 0x1234), 0) << c.settings;
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.write) << c.settings;
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(wiringPiI2CReadReg16(fd, 1), 0x1234) << c.settings;
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.read) << c.settings;
    }
}

TEST_F(SimBusTest, NothingAnswersAtAnotherAddress) {
    // A missing chip shows only at the first transfer, so a valid descriptor does not prove that a
    // sensor is there.
    const int fd = setUp("1", 0x10);
    ASSERT_GE(fd, 0) << "the bus opens for any address, as i2c-dev does";
    EXPECT_EQ(wiringPiI2CReadReg16(fd, 0), -1);
    EXPECT_EQ(wiringPiI2CWriteReg16(fd, 0, 0), -1);
}

// The threadsafe style runs each death statement in a newly started copy of the test program. The
// variable is set only in that child, so this test needs no fixture to clean up after it.
TEST(SimBusDeathTest, MalformedSettingsEndTheProgramWithStatus2) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct {
        const char *settings;
        const char *message;
    } const cases[] = {
        {"lux=abc", "LUMIRO_SIM: 'lux=abc': not a number"},
        {"flux=3", "LUMIRO_SIM: 'flux=3': unknown key"},
        {"lux:500", "LUMIRO_SIM: 'lux:500': expected key=value"},
        {"trace=/nonexistent/t.txt", "LUMIRO_SIM: trace /nonexistent/t.txt: No such file or directory"}};
    for (const auto &c : cases) {
        // The message is a regular expression searched for in the child's stderr, and the exit
        // status must match as well.
        EXPECT_EXIT(
            {
                setenv("LUMIRO_SIM", c.settings, 1);
                wiringPiI2CSetup(0x48);
            },
            ::testing::ExitedWithCode(2), c.message);
    }
}

}  // namespace
