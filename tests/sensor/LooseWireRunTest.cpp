// A loose wire mid-run: the simulated bus fails every read for a while, then answers again.
// Each program keeps its own lines, says the failure and the recovery once each on standard
// error, and goes on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;

namespace {

const std::string bin = std::string(LUMIRO_BIN_DIR) + "/";

const std::string failed =
    "wiringPiI2CReadReg16: the sensor does not answer; its readings are not valid until it answers again";
const std::regex recovered("wiringPiI2CReadReg16: the sensor answers again after [1-9][0-9]* failed reads");

void expectOneSpell(const std::string &err) {
    const auto lines = splitLines(err);
    ASSERT_EQ(lines.size(), 2u) << err;
    EXPECT_EQ(lines[0], failed);
    EXPECT_TRUE(std::regex_match(lines[1], recovered)) << lines[1];
}

bool matchesAny(const std::string &line, const std::vector<std::regex> &forms) {
    for (const auto &form : forms)
        if (std::regex_match(line, form)) return true;
    return false;
}

TEST(LooseWireRunTest, EveryProgramNotesTheSpellOnceAndKeepsItsLines) {
    const std::regex tick("[0-9]+   [0-9]+");
    const std::regex trace("W       [0-9]+           [0-9]+");
    const struct {
        const char *program;
        const char *faults;  // after the start-up's reads
        std::vector<std::string> args;
        std::vector<std::regex> forms;  // of every line on standard output
    } cases[] = {
        {"stressmon",
         "fail=read,failafter=4s,failfor=1s",
         {},
         {tick, trace, std::regex("Initialized Sensor|loop entered|Timer started|left loop")}},
        {"pulsemeter",
         "fail=read,failafter=2s,failfor=1s",
         {"--seconds", "5"},
         {std::regex("beat .*|hrv .*|no finger|sensor read failed")}},
        {"pulsedemo",
         "fail=read,failafter=1s,failfor=0.5s",
         {},
         {trace, std::regex("=== Lumiro test ===|Lux, White|BPM: .*|[-0-9.e+]+(   [-0-9.e+]+)*")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        ScratchDir dir;
        writeFile(dir.file("coeffnoise.dat"), "1\n");
        // stressmon prints its tick lines while recording a session.
        writeFile(dir.file("users.txt"), "ann/99/99/99\n");
        writeFile(dir.file("username.txt"), "ann\n");
        writeFile(dir.file("exit.txt"), "0\n0\n");
        writeFile(dir.file("session.txt"), "1\n");
        writeFile(dir.file("status.txt"), "1\n");
        ChildProcess run(bin + c.program, dir.path(), {{"LUMIRO_SIM", c.faults}}, c.args);
        ASSERT_TRUE(waitUntil([&] { return splitLines(run.err()).size() >= 2 || !run.running(); }, 30s))
            << run.err();
        if (std::string(c.program) == "pulsemeter") {
            EXPECT_EQ(run.waitExit(30s), 0);
        } else {
            // It goes on: lines keep coming after the recovery.
            const std::size_t recovered = run.outLines().size();
            EXPECT_TRUE(
                waitUntil([&] { return run.outLines().size() >= recovered + 20 || !run.running(); }, 30s));
            EXPECT_TRUE(run.running());
            run.kill();
        }
        expectOneSpell(run.err());
        const auto lines = run.outLines();
        // The last line may be cut by the kill.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(matchesAny(lines[i], c.forms)) << lines[i];
    }
}

}  // namespace
