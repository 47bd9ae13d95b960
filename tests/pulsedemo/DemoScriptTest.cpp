#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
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

}  // namespace
