#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;

const std::string demo = std::string(LUMIRO_SOURCE_DIR) + "/tools/demo.sh";

// Options the demo refuses before it installs, builds or runs anything.
TEST(DemoScript, RefusesBadOptionsAtOnce) {
    ScratchDir scratch;
    // A folder with a comma: a trace named relative to it has one in its whole path.
    const std::string commaDir = scratch.file("a,b");
    ASSERT_EQ(mkdir(commaDir.c_str(), 0755), 0);
    writeFile(commaDir + "/trace.txt", "1000\n");
    writeFile(scratch.file("trace.txt"), "1000\n");

    const struct {
        std::vector<std::string> args;
        std::string workDir;
        std::string message;
    } cases[] = {
        {{"--rate", "250"}, scratch.path(), "--rate needs --trace FILE"},
        {{"--pulsedemo", "--bidmc", "--rate", "250"}, scratch.path(), "--rate needs --trace FILE"},
        {{"--bidmc"}, scratch.path(), "--bidmc needs --pulsedemo"},
        {{"--trace", "a,b/trace.txt"},
         scratch.path(),
         commaDir + "/trace.txt: a trace path must not contain ','"},
        {{"--trace", "trace.txt", "--rate", "250"}, commaDir, commaDir + "/trace.txt: a trace path must not"},
        {{"--trace", "missing.txt"},
         scratch.path(),
         "open " + scratch.file("missing.txt") + ": No such file"},
        {{"--loud"}, scratch.path(), "--loud: unknown option\nusage: tools/demo.sh [--seconds N]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        ChildProcess script(demo, c.workDir, {}, c.args);
        EXPECT_NE(script.waitExit(60s), 0);
        EXPECT_NE(script.err().find(c.message), std::string::npos) << script.err();
        EXPECT_EQ(script.out(), "");
    }
}

// A run stopped before its pictures (Ctrl-C while it installs or builds) leaves none of the run
// before's behind to pass for its own. The script runs from a copy of tools/ whose installer
// stands for the interrupted step.
TEST(DemoScript, ARunStoppedEarlyLeavesNothingOfTheRunBefore) {
    namespace fs = std::filesystem;
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> before;  // the run before's files in demo-output/
    } cases[] = {
        {{},
         {"fingertip.png", "recording.png", "slowfinger.png", "fingertip/out.txt", "recording/beats.csv"}},
        {{"--pulsedemo"}, {"white.png", "bpm.png", "ticks.txt", "bpm.txt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "pulsemeter" : c.args[0]);
        ScratchDir tree;
        fs::create_directories(tree.file("tools"));
        for (const char *tool : {"demo.sh", "version.sh"})
            fs::copy_file(std::string(LUMIRO_SOURCE_DIR) + "/tools/" + tool, tree.file("tools/") + tool);
        writeFile(tree.file("tools/install-deps.sh"), "#!/bin/sh\nexit 130\n");
        fs::permissions(tree.file("tools/install-deps.sh"), fs::perms::owner_all);
        for (const auto &name : c.before) {
            fs::create_directories(fs::path(tree.file("demo-output/" + name)).parent_path());
            writeFile(tree.file("demo-output/" + name), "the run before's\n");
        }
        ChildProcess script(tree.file("tools/demo.sh"), tree.path(), {}, c.args);
        EXPECT_EQ(script.waitExit(60s), 130) << script.err();
        for (const auto &name : c.before) EXPECT_FALSE(fileExists(tree.file("demo-output/" + name))) << name;
    }
}

}  // namespace
