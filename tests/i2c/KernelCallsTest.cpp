// What the real programs ask of the kernel's I2C device, seen through a stand-in /dev/i2c-N
// loaded with LD_PRELOAD (FakeI2cDevice.cpp): the address, the command codes, the direction
// and size of each transfer and the words, during set-up and ticks; an adapter that goes away
// mid-run; and a sensor that is missing (no bus, no chip), which ends each program at set-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

using namespace std::chrono_literals;

namespace {

constexpr auto generous = 20s;

struct Transfer {
    std::string direction;  // "read" or "write"
    unsigned command = 0;
    unsigned word = 0;
    std::string error;  // empty when the chip answered
};

// The transfers of the record, in order; other lines (open, slave, close) are left out.
std::vector<Transfer> transfers(const std::vector<std::string> &log) {
    std::vector<Transfer> out;
    for (const auto &line : log) {
        char direction[8] = {}, error[16] = {};
        unsigned address = 0, command = 0, word = 0, low = 0, high = 0;
        if (std::sscanf(line.c_str(), "%7s 0x%x cmd %u word 0x%x bytes %x %x", direction, &address, &command,
                        &word, &low, &high) == 6) {
            EXPECT_EQ(address, 0x48u) << line;
            out.push_back({direction, command, word, ""});
        } else if (std::sscanf(line.c_str(), "%7s 0x%x cmd %u error %15s", direction, &address, &command,
                               error) == 4) {
            out.push_back({direction, command, 0, error});
        }
    }
    return out;
}

// The driver's trace lines on standard output as (command, value) writes.
std::vector<std::pair<unsigned, unsigned>> tracedWrites(const std::vector<std::string> &out) {
    std::vector<std::pair<unsigned, unsigned>> writes;
    for (const auto &line : out) {
        unsigned command = 0, value = 0;
        if (std::sscanf(line.c_str(), "W       %u           %u", &command, &value) == 2)
            writes.emplace_back(command, value);
    }
    return writes;
}

struct Program {
    const char *name;
    std::vector<unsigned> tickReads;  // the command codes one tick reads, in order
    bool tracesOnStdout;              // the driver's trace of each write is on standard output
};

void PrintTo(const Program &p, std::ostream *os) {
    *os << p.name;
}

// The program on the stand-in device, in a scratch folder.
class OnFakeDevice {
public:
    OnFakeDevice(const Program &program, const std::map<std::string, std::string> &extra) {
        writeFile(dir.file("coeffnoise.dat"), "1\n");
        std::map<std::string, std::string> env{
            {"LD_PRELOAD", std::string(LUMIRO_FAKE_I2C_DEVICE)},
            {"FAKE_I2C_DEVICE", device()},
            {"FAKE_I2C_LOG", logPath()},
            {"LUMIRO_I2C_BUS", device()},
            {"LUMIRO_SIM", ""},
            // A sanitized program would refuse a preloaded library ahead of its runtime.
            {"ASAN_OPTIONS", asanOptions()},
        };
        for (const auto &[key, value] : extra) env[key] = value;
        run =
            std::make_unique<ChildProcess>(std::string(LUMIRO_BIN_DIR) + "/" + program.name, dir.path(), env);
    }

    std::string device() const { return dir.file("i2c-7"); }
    std::string logPath() const { return dir.file("requests.log"); }
    std::vector<std::string> log() const { return splitLines(readFile(logPath())); }

    // Polls the record until pred holds or the time is up.
    bool waitForLog(const std::function<bool(const std::vector<Transfer> &)> &pred) const {
        const auto deadline = std::chrono::steady_clock::now() + generous;
        while (!pred(transfers(log()))) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    ScratchDir dir;
    std::unique_ptr<ChildProcess> run;

private:
    static std::string asanOptions() {
        const char *given = std::getenv("ASAN_OPTIONS");
        return std::string(given != nullptr ? given : "") + ":verify_asan_link_order=0";
    }
};

std::size_t countReads(const std::vector<Transfer> &ts, const std::string &error) {
    std::size_t n = 0;
    for (const auto &t : ts) n += (t.direction == "read" && t.error == error) ? 1 : 0;
    return n;
}

const Program programs[] = {
    {"pulsedemo", {4, 5}, true},
    {"stressmon", {4, 5}, true},
    {"pulsemeter", {4}, false},
};

class KernelCallsTest : public testing::TestWithParam<Program> {};

// The device is opened read-write, the address set once before any transfer, every transfer is
// an SMBus word at 0x48 (the stand-in refuses any other size), the first one writes 0 to the
// configuration register, each write is the one the driver traced, and the ticks read the
// channels in turn.
TEST_P(KernelCallsTest, SetUpAndTicksAreWordTransfersAtTheChip) {
    const Program &program = GetParam();
    OnFakeDevice fake(program, {});
    const std::size_t ticks = 20;
    ASSERT_TRUE(fake.waitForLog([&](const std::vector<Transfer> &ts) {
        return countReads(ts, "") > ticks * program.tickReads.size() + 8;
    })) << fake.run->out()
        << fake.run->err();
    fake.run->kill();

    const auto log = fake.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "open " + fake.device() + " rdwr");
    EXPECT_EQ(log[1], "slave 0x48");
    for (std::size_t i = 2; i < log.size(); ++i)
        EXPECT_EQ(log[i].rfind("slave", 0), std::string::npos) << log[i];

    const auto ts = transfers(log);
    ASSERT_EQ(ts.size(), log.size() - 2) << "a request that is not a word transfer";
    EXPECT_EQ(ts[0].direction, "write");
    EXPECT_EQ(ts[0].command, 0u);
    EXPECT_EQ(ts[0].word, 0u);
    std::vector<std::pair<unsigned, unsigned>> writes;
    std::size_t lastWrite = 0;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        EXPECT_EQ(ts[i].error, "") << i;
        EXPECT_LE(ts[i].command, 6u) << i;
        if (ts[i].direction == "write") {
            writes.emplace_back(ts[i].command, ts[i].word);
            lastWrite = i;
        }
    }
    if (program.tracesOnStdout) {
        EXPECT_EQ(writes, tracedWrites(fake.run->outLines()));
    }

    // After the set-up's last write only the ticks' reads; the first tick may follow a read of
    // the set-up, so the cycle is checked from its first channel on.
    std::size_t i = lastWrite + 1;
    while (i < ts.size() && ts[i].command != program.tickReads[0]) ++i;
    ASSERT_GT(ts.size() - i, ticks * program.tickReads.size());
    for (std::size_t k = 0; i + k < ts.size(); ++k) {
        EXPECT_EQ(ts[i + k].direction, "read");
        EXPECT_EQ(ts[i + k].command, program.tickReads[k % program.tickReads.size()]) << k;
    }
}

// The adapter goes away after the set-up and some ticks (a driver unbound, a board unplugged):
// the program keeps running and keeps asking, each request refused.
TEST_P(KernelCallsTest, AnAdapterThatGoesAwayMidRunLeavesTheProgramRunning) {
    const Program &program = GetParam();
    const std::size_t goneAfter = 60;
    OnFakeDevice fake(program, {{"FAKE_I2C_GONE_AFTER", std::to_string(goneAfter)}});
    ASSERT_TRUE(fake.waitForLog([](const std::vector<Transfer> &ts) {
        return countReads(ts, "ENODEV") >= 20;
    })) << fake.run->out()
        << fake.run->err();
    EXPECT_TRUE(fake.run->running()) << fake.run->err();
    const auto ts = transfers(fake.log());
    for (std::size_t i = 0; i < ts.size(); ++i) EXPECT_EQ(ts[i].error, i < goneAfter ? "" : "ENODEV") << i;
    if (std::string(program.name) == "pulsemeter") {
        // The counts of failed reads are the bus's doing, not a finger's.
        ASSERT_TRUE(fake.run->waitForOutput(
            [](const std::string &out) { return out.find("sensor read failed\n") != std::string::npos; },
            generous));
        EXPECT_EQ(fake.run->out().find("no finger"), std::string::npos);
    }
}

// The driver's lines of a set-up that did not reach the chip.
bool isDriverLine(const std::string &line) {
    return line == "set up failed" || line == "error writing" || line.rfind("W       ", 0) == 0;
}

const std::string whatToCheck =
    "; check that I2C is enabled (raspi-config), the wiring and the sensor's address,"
    " or set LUMIRO_SIM=1 to try the simulated sensor";
// LUMIRO_SIM is set already: its fail= setting is what to look at.
const std::string simulatedFault =
    "; the simulated sensor fails as LUMIRO_SIM's fail= setting asks; without setup and write in it, it "
    "answers";

// No bus, or a bus where no chip answers: the program keeps the lines it prints up to the end
// of the sensor's set-up, says on standard error in one line what failed, and ends with status
// 1 before its timer starts (no channel is ever read).
TEST_P(KernelCallsTest, AMissingSensorEndsTheProgramAtSetUp) {
    const Program &program = GetParam();
    struct {
        const char *name;
        std::map<std::string, std::string> env;
        std::vector<std::string> out;  // the driver's lines
        std::string fault;             // after "no sensor at 0x48 on "; the device path is added
        const std::string &advice;
    } const cases[] = {
        {"no bus",
         {{"LUMIRO_I2C_BUS", "/nonexistent/i2c-1"}},
         {"set up failed", "W       0           0", "error writing"},
         "/nonexistent/i2c-1: open: No such file or directory",
         whatToCheck},
        {"no chip",
         {{"FAKE_I2C_CHIP", "absent"}},
         {"W       0           0", "error writing"},
         "@: no answer to the first write: Remote I/O error",
         whatToCheck},
        {"simulated bus fault",
         {{"LUMIRO_SIM", "fail=setup"}},
         {"set up failed", "W       0           0", "error writing"},
         "the simulated bus (LUMIRO_SIM): simulated set-up: No such device",
         simulatedFault},
    };
    for (const auto &c : cases) {
        OnFakeDevice fake(program, c.env);
        EXPECT_EQ(fake.run->waitExit(generous), 1) << c.name;
        std::vector<std::string> driverLines;
        for (const auto &line : fake.run->outLines()) {
            if (program.tracesOnStdout || isDriverLine(line)) driverLines.push_back(line);
        }
        if (program.tracesOnStdout) {
            EXPECT_EQ(driverLines, c.out) << c.name;
        }
        std::string fault = c.fault;
        if (fault[0] == '@') fault.replace(0, 1, fake.device());
        EXPECT_EQ(fake.run->err(), "no sensor at 0x48 on " + fault + c.advice + "\n") << c.name;
        for (const auto &t : transfers(fake.log())) {
            EXPECT_EQ(t.direction, "write") << c.name << ": a channel was read";
        }
    }
}

// One sensor, one owner: a second program on a bus whose chip another holds (a pulsemeter in
// one terminal, stressmon under lumiro-web in another) would set the chip up under the first.
// It is refused at set-up, before it writes, and names why; the first runs on, and once it has
// ended the bus is free again.
TEST_P(KernelCallsTest, ASecondProgramOnTheSensorIsRefusedAndTheFirstRunsOn) {
    const Program &program = GetParam();
    OnFakeDevice first(programs[2], {});
    ASSERT_TRUE(first.waitForLog([](const std::vector<Transfer> &ts) { return countReads(ts, "") > 4; }))
        << first.run->err();
    const std::map<std::string, std::string> onFirstsBus{{"FAKE_I2C_DEVICE", first.device()},
                                                         {"LUMIRO_I2C_BUS", first.device()}};
    {
        OnFakeDevice second(program, onFirstsBus);
        EXPECT_EQ(second.run->waitExit(generous), 1);
        EXPECT_EQ(second.run->err(), "the sensor at 0x48 is in use on " + first.device() +
                                         ": flock: Resource temporarily unavailable; another program has the "
                                         "sensor (pulsemeter, stressmon or pulsedemo, perhaps started by "
                                         "lumiro-web or a service): one program at a time, so stop that one "
                                         "first\n");
        EXPECT_TRUE(transfers(second.log()).empty()) << "the second program wrote to the chip";
    }
    EXPECT_TRUE(first.run->running()) << first.run->err();
    first.run->kill();
    OnFakeDevice after(program, onFirstsBus);
    EXPECT_TRUE(after.waitForLog([](const std::vector<Transfer> &ts) { return countReads(ts, "") > 4; }))
        << after.run->err();
}

INSTANTIATE_TEST_SUITE_P(Programs, KernelCallsTest, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
