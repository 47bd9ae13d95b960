// The pulse view's keeper of pulsemeter: how a run that ends by itself is shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "lumiro-web/PulseMonitor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

using namespace std::chrono_literals;

namespace {

// A run that did what it was asked (a rest for a baseline ends by itself) is no problem on the page;
// one that failed says how, with its last errors.
TEST(PulseMonitor, ARunEndedAsAskedIsNoProblemAndAFailedOneSaysHow) {
    const struct {
        const char *script;
        const char *problem;
    } cases[] = {
        {"echo 'beats.csv: the earlier run kept' >&2; exit 0", ""},
        {"echo 'open /dev/i2c-1: No such file or directory' >&2; exit 1",
         "pulsemeter ended with exit status 1\nopen /dev/i2c-1: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        ScratchDir dir;
        const std::string program = dir.file("pulsemeter");
        writeFile(program, std::string("#!/bin/sh\n") + c.script + "\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        PulseMonitor monitor({dir.file("pulse"), program, dir.path()});
        ASSERT_TRUE(monitor.start().done());
        for (int i = 0; i < 1000 && monitor.status().running; ++i) std::this_thread::sleep_for(10ms);
        const auto status = monitor.status();
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.problem, c.problem);
    }
}

}  // namespace
