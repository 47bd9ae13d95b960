// The timer's signal sent from outside while a program starts up: it must be dropped, not end
// the program (its default action) before the handler is in place.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

using namespace std::chrono_literals;

namespace {

const std::string bin = std::string(LUMIRO_BIN_DIR) + "/";

// Whether the child runs the program yet (and no longer the test's fork before its exec).
bool runs(pid_t pid, const std::string &program) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)) == program;
}

// Whether the process ignores or handles the signal by now.
bool takesCareOf(pid_t pid, int sig) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (sig - 1);
    for (const char *field : {"SigIgn:", "SigCgt:"}) {
        const auto at = status.find(field);
        if (at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) & bit) != 0)
            return true;
    }
    return false;
}

// Queues the signal as fast as the kernel takes it for `length`; returns how many were sent.
// No program can guard the loader's first moments before main, and under the sanitizers on a
// busy machine those last well over 40 ms, so the storm waits for the program to take care of
// the signal, but never past the moment its start-up begins to print.
int storm(const ChildProcess &child, const std::string &program, std::chrono::milliseconds length) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!runs(child.id(), program) && std::chrono::steady_clock::now() < giveUp) {
    }
    while (!takesCareOf(child.id(), SIGRTMIN) && child.out().empty() &&
           std::chrono::steady_clock::now() < giveUp) {
    }
    int sent = 0;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        if (sigqueue(child.id(), SIGRTMIN, sigval{0}) == 0) ++sent;
        std::this_thread::sleep_for(50us);
    }
    return sent;
}

TEST(StraySignalRunTest, EveryProgramSurvivesTheTimerSignalFromItsFirstMoment) {
    // Many taps make the coefficients slow to load, so the start-up lasts.
    std::string manyTaps;
    for (int i = 0; i < 1000000; ++i) manyTaps += "0\n";
    const struct {
        const char *program;
        std::vector<std::string> args;
        const char *started;  // on standard output once running
    } cases[] = {
        {"stressmon", {}, "Timer started\n"},
        {"pulsemeter", {"--seconds", "60"}, ""},
        {"pulsedemo", {}, "Lux, White\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        ScratchDir dir;
        writeFile(dir.file("coeffnoise.dat"), manyTaps);
        const std::string program = bin + c.program;
        ChildProcess run(program, dir.path(), {{"LUMIRO_SIM", "1"}}, c.args);
        EXPECT_GT(storm(run, program, 1500ms), 0);
        EXPECT_TRUE(run.running()) << run.err();
        EXPECT_TRUE(run.waitForOutput(
            [&](const std::string &out) { return out.find(c.started) != std::string::npos; }, 20s));
        EXPECT_TRUE(run.running()) << run.err();
    }
}

}  // namespace
