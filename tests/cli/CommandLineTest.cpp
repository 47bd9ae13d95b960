#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;

struct Command {
    std::string path;
    std::string name;  // as --version prints it
};

const std::string bin = LUMIRO_BIN_DIR;
const std::string source = LUMIRO_SOURCE_DIR;
const std::string tools = source + "/tools/";

bool isExecutableFile(const std::filesystem::directory_entry &entry) {
    struct stat info {};
    return entry.is_regular_file() && stat(entry.path().c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// Every program the build makes, and every executable script under tools/ and benchmarks/,
// found by walking the folders: whatever is added there is held to the same answers.
std::vector<Command> allCommands() {
    std::vector<Command> found;
    std::string programs = LUMIRO_PROGRAMS;
    for (std::size_t at = 0; at < programs.size();) {
        const std::size_t comma = std::min(programs.find(',', at), programs.size());
        const std::string name = programs.substr(at, comma - at);
        found.push_back({bin + "/" + name, name});
        at = comma + 1;
    }
    for (const char *folder : {"/tools", "/benchmarks"}) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(source + folder)) {
            if (isExecutableFile(entry))
                found.push_back({entry.path().string(), entry.path().filename().string()});
        }
    }
    return found;
}

const std::vector<Command> commands = allCommands();

std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

// Each run happens in a scratch folder on the simulated sensor, so a program that wrongly
// started would neither touch the tree nor look for a bus; it would not end by itself either.
struct Outcome {
    int status;
    std::string out, err;
};

// Commands that install, build, measure or drive a browser are stood in for by ones that only
// note that they were called: answering --help must not reach any of them.
const char *const guarded[] = {"apt-get",
                               "apt",
                               "sudo",
                               "dpkg",
                               "dpkg-query",
                               "dpkg-deb",
                               "cmake",
                               "ctest",
                               "cpack",
                               "make",
                               "g++",
                               "clang++",
                               "gnuplot",
                               "perf",
                               "strace",
                               "chromium",
                               "chromedriver",
                               "systemd-analyze",
                               "qemu-arm-static",
                               "qemu-aarch64-static"};

struct Guard {
    ScratchDir scratch;
    Guard() {
        const std::string dir = scratch.file("guarded");
        std::filesystem::create_directory(dir);
        for (const char *name : guarded) {
            const std::string path = dir + "/" + name;
            writeFile(path, "#!/bin/sh\necho \"" + std::string(name) + " $*\" >>" + scratch.file("called") +
                                "\nexit 1\n");
            chmod(path.c_str(), 0755);
        }
    }
    std::map<std::string, std::string> env() const {
        const char *path = std::getenv("PATH");
        return {{"LUMIRO_SIM", "1"},
                {"PATH", scratch.file("guarded") + ":" + (path ? path : "/usr/bin:/bin")}};
    }
    std::string called() const { return readFile(scratch.file("called")); }
};

Outcome run(const Command &command, const std::vector<std::string> &args, const Guard &guard = Guard()) {
    ScratchDir scratch;
    ChildProcess child(command.path, scratch.path(), guard.env(), args);
    const int status = child.waitExit(60s);
    return {status, child.out(), child.err()};
}

TEST(CommandLine, FindsThePrograms) {
    std::size_t programs = 0, scripts = 0;
    for (const Command &command : commands) ++(command.path.rfind(bin, 0) == 0 ? programs : scripts);
    EXPECT_GE(programs, 3u);
    EXPECT_GE(scripts, 15u);
}

TEST(CommandLine, HelpAndVersionOnStandardOutputAndNothingElse) {
    for (const Command &command : commands) {
        SCOPED_TRACE(command.path);
        for (const char *help : {"--help", "-h"}) {
            const Guard guard;
            const Outcome shown = run(command, {help}, guard);
            EXPECT_EQ(guard.called(), "");
            EXPECT_EQ(shown.status, 0) << shown.err;
            EXPECT_EQ(shown.out.rfind("usage: ", 0), 0u) << shown.out;
            EXPECT_NE(shown.out.find(command.name), std::string::npos) << shown.out;
            EXPECT_EQ(shown.err, "");
        }
        const Guard guard;
        const Outcome version = run(command, {"--version"}, guard);
        EXPECT_EQ(guard.called(), "");
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, command.name + " " + LUMIRO_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
}

TEST(CommandLine, WhatIsNotTakenIsRefusedWithTheUsage) {
    for (const Command &command : commands) {
        SCOPED_TRACE(command.path);
        const std::string usage = firstLine(run(command, {"--help"}).out);
        const Guard guard;
        const Outcome refused = run(command, {"--loud"}, guard);
        EXPECT_EQ(guard.called(), "");
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(usage), std::string::npos) << refused.err;
    }
}

// The programs name the first argument they do not take, a --help after it notwithstanding,
// then give their whole usage.
TEST(CommandLine, ProgramsNameTheArgumentTheyRefuse) {
    for (const Command &command : commands) {
        if (command.path.rfind(bin, 0) != 0) continue;
        SCOPED_TRACE(command.name);
        const std::string usage = run(command, {"--help"}).out;
        for (const std::vector<std::string> &args :
             std::vector<std::vector<std::string>>{{"extra"}, {"extra", "--help"}}) {
            SCOPED_TRACE(args.size());
            const Outcome refused = run(command, args);
            EXPECT_EQ(refused.status, 2);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err.rfind(command.name + ": 'extra': unknown", 0), 0u) << refused.err;
            EXPECT_EQ(refused.err.substr(refused.err.find('\n') + 1), usage);
        }
    }
}

// The trace script's failures are one line on standard error, not a Python traceback.
TEST(CommandLine, TraceScriptSaysWhatIsWrongInOneLine) {
    const struct {
        const char *csv;  // nullptr: no input file
        const char *output;
        std::string message;
    } cases[] = {
        {nullptr, "out.txt", "read in.csv: No such file or directory\n"},
        {"time,R\n0,10\n33,x\n", "out.txt", "read in.csv: line 3: no number in column R\n"},
        {"", "out.txt", "read in.csv: no column among [] named ['time', 'R']\n"},
        {"time,R\n0,10\n33,11\n66,10\n", "no/such/folder/out.txt",
         "write no/such/folder/out.txt: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir scratch;
        if (c.csv) writeFile(scratch.file("in.csv"), c.csv);
        ChildProcess script(tools + "ppg_to_trace.py", scratch.path(), {}, {"welltory", "in.csv", c.output});
        EXPECT_EQ(script.waitExit(60s), 1);
        EXPECT_EQ(script.err(), c.message);
        EXPECT_EQ(script.out(), "");
    }
}

// A script that names its interpreter on its first line can be run as it stands.
TEST(CommandLine, ScriptsWithAnInterpreterLineCanBeRun) {
    std::size_t scripts = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(tools)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path());
        char start[2] = {};
        if (!file.read(start, 2) || start[0] != '#' || start[1] != '!') continue;
        ++scripts;
        struct stat info {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        EXPECT_NE(info.st_mode & S_IXUSR, 0u) << entry.path() << " has no run bit";
    }
    EXPECT_GE(scripts, 5u);
}

}  // namespace
