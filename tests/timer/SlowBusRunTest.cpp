// The real programs on a bus slower than their ticks (a stuck or clock-stretched bus looks the
// same): they must not lock up in their ticks, but say so once and stop, answering signals
// meanwhile; a bus at the Pi's usual 100 kHz leaves them running.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

using namespace std::chrono_literals;

namespace {

const std::string bin = std::string(LUMIRO_BIN_DIR) + "/";

struct SlowBus {
    const char *name;
    const char *program;
    const char *sim;
    const char *period;  // as the note gives it, ms
};

void PrintTo(const SlowBus &c, std::ostream *os) {
    *os << c.name;
}

const SlowBus slowBuses[] = {
    {"PulsemeterAt1kHz", "pulsemeter", "bus=1000", "4.4"},
    {"PulsemeterAt10kHz", "pulsemeter", "bus=10000", "4.4"},
    {"StressmonAt1kHz", "stressmon", "bus=1000", "5.0"},
    {"StressmonAt10kHz", "stressmon", "bus=10000", "5.0"},
};

class SlowBusRun : public ::testing::TestWithParam<SlowBus> {};

// pulsemeter printed nothing and ignored SIGINT and SIGTERM; stressmon never said "Timer started".
TEST_P(SlowBusRun, SaysOnceThatTheBusIsTooSlowAndStops) {
    const SlowBus &c = GetParam();
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    ChildProcess run(bin + c.program, dir.path(), {{"LUMIRO_SIM", c.sim}});
    EXPECT_EQ(run.waitExit(60s), 1) << run.err();
    const std::vector<std::string> notes = splitLines(run.err());
    ASSERT_EQ(notes.size(), 1u) << run.err();
    EXPECT_EQ(notes[0].rfind(std::string("wiringPiI2CReadReg16: the bus is too slow for the ") + c.period +
                                 " ms period: reads took ",
                             0),
              0u)
        << notes[0];
    EXPECT_EQ(notes[0].substr(notes[0].size() - 12), " ms; stopped") << notes[0];
    const std::string out = run.out();
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "a line left half printed: " << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, SlowBusRun, ::testing::ValuesIn(slowBuses),
                         [](const auto &info) { return std::string(info.param.name); });

// A stop asked for while the ticks still hold the bus ends the run within a bound.
TEST(SlowBusStop, PulsemeterAnswersSigintAndSigterm) {
    for (int sig : {SIGINT, SIGTERM}) {
        ScratchDir dir;
        ChildProcess run(bin + "pulsemeter", dir.path(), {{"LUMIRO_SIM", "bus=1000"}});
        std::this_thread::sleep_for(300ms);
        run.signal(sig);
        const int status = run.waitExit(30s);
        EXPECT_TRUE(status == 0 || status == 1) << sig << ": " << status << " " << run.err();
        EXPECT_EQ(readFile(dir.file("beats.csv")).rfind("time_s,ibi_ms,bpm,quality,flag\n", 0), 0u);
    }
}

// At 100 kHz a read takes half a millisecond: both run on, quietly.
TEST(SlowBusStop, AtAHundredKilohertzBothRunOn) {
    ScratchDir dir;
    writeFile(dir.file("coeffnoise.dat"), "1\n");
    ChildProcess meter(bin + "pulsemeter", dir.path(), {{"LUMIRO_SIM", "bus=100000"}}, {"--seconds", "3"});
    ChildProcess monitor(bin + "stressmon", dir.path(), {{"LUMIRO_SIM", "bus=100000"}});
    EXPECT_EQ(meter.waitExit(30s), 0) << meter.err();
    EXPECT_EQ(meter.err(), "");
    EXPECT_TRUE(monitor.waitForOutput(
        [](const std::string &out) { return out.find("Timer started\n") != std::string::npos; }, 30s))
        << monitor.out() << monitor.err();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(monitor.running()) << monitor.err();
    EXPECT_EQ(monitor.err(), "");
}

}  // namespace
