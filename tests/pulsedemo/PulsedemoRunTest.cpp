#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DriverTrace.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;

const std::string program = std::string(LUMIRO_BIN_DIR) + "/pulsedemo";

// A tick line: filtered ambient-light count, filtered white count, and the white count in lux
// as a stream prints a float. Gives the white count, or -1 for anything else.
long tickWhite(const std::string &line, float resolution) {
    unsigned als = 0, white = 0;
    if (std::sscanf(line.c_str(), "%u   %u", &als, &white) != 2 || als > 65535 || white > 65535) return -1;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%u   %u   %g", als, white,
                  static_cast<double>(static_cast<float>(white) * resolution));
    return line == expected ? static_cast<long>(white) : -1;
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct StartUp {
    const char *name;
    const char *sim;
    float resolution;  // what auto-ranging chooses for that light
    std::vector<std::string> lines;
    const char *firstTick;   // nullptr: any well-formed tick line
    bool whiteTxtIsAFolder;  // so that "white.txt" cannot be opened
    const char *err;         // all of standard error; nullptr: the I2C layer's own notes, not checked
};

class PulsedemoStartUp : public ::testing::TestWithParam<StartUp> {};

TEST_P(PulsedemoStartUp, PrintsSetUpTracesAndBannerThenTicks) {
    const StartUp &expected = GetParam();
    ScratchDir scratch;
    if (expected.whiteTxtIsAFolder) {
        ASSERT_EQ(mkdir(scratch.file("white.txt").c_str(), 0755), 0);
    }
    ChildProcess demo(program, scratch.path(), {{"LUMIRO_SIM", expected.sim}});
    const std::size_t wanted = expected.lines.size() + 1;
    EXPECT_TRUE(
        demo.waitForOutput([&](const std::string &out) { return splitLines(out).size() > wanted; }, 20s));
    demo.kill();

    const auto lines = demo.outLines();
    ASSERT_GT(lines.size(), wanted) << demo.err();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.lines.size()), expected.lines);
    const std::string &tick = lines[expected.lines.size()];
    EXPECT_GE(tickWhite(tick, expected.resolution), 0) << tick;
    if (expected.firstTick) {
        EXPECT_EQ(tick, expected.firstTick);
    }
    if (expected.err) {
        EXPECT_EQ(demo.err(), expected.err);
    }
}

const std::vector<std::string> roomLight = {trace(0, 0),    trace(3, 0),           trace(0, 768),
                                            trace(0, 4864), trace(0, 4864),        trace(0, 4864),
                                            trace(0, 4864), "=== Lumiro test ===", "Lux, White"};

INSTANTIATE_TEST_SUITE_P(Sim, PulsedemoStartUp,
                         ::testing::Values(
                             // 800 ms at gain 2.
                             StartUp{"Dark",
                                     "lux=0,depth=0",
                                     0.0036f,
                                     {trace(0, 0), trace(3, 0), trace(0, 768), trace(0, 4864), trace(0, 4864),
                                      trace(0, 2816), trace(0, 2240), "=== Lumiro test ===", "Lux, White"},
                                     "0   0   0",
                                     false,
                                     ""},
                             // About 540 counts at the start configuration: it is kept.
                             StartUp{"RoomLight", "lux=1000,depth=0", 1.8432f, roomLight, nullptr, false, ""},
                             // Standard output as ever; the file's trouble is told on standard error alone.
                             StartUp{"WhiteTxtCannotBeOpened", "lux=1000,depth=0", 1.8432f, roomLight,
                                     nullptr, true, "open white.txt: Is a directory\n"}),
                         [](const ::testing::TestParamInfo<StartUp> &info) {
                             return std::string(info.param.name);
                         });

TEST(PulsedemoRun, SteadyPulseGivesBeatRatesAndFillsWhiteTxt) {
    ScratchDir scratch;
    writeFile(scratch.file("white.txt"), "left from an earlier run\n");
    ChildProcess demo(program, scratch.path(), {{"LUMIRO_SIM", "lux=1000,bpm=72,depth=0.02"}});
    demo.waitForOutput([](const std::string &out) { return count(out, "BPM: ") >= 5; }, 30s);
    demo.kill();

    const auto lines = demo.outLines();
    const auto banner = std::find(lines.begin(), lines.end(), "Lux, White");
    ASSERT_NE(banner, lines.end()) << demo.err();
    std::vector<long> whites;
    std::vector<int> rates;
    for (auto line = banner + 1; line != lines.end(); ++line) {
        int rate = 0;
        if (std::sscanf(line->c_str(), "BPM: %d", &rate) == 1 && *line == "BPM: " + std::to_string(rate)) {
            rates.push_back(rate);
            continue;
        }
        const long white = tickWhite(*line, 1.8432f);
        ASSERT_GE(white, 0) << "line " << (line - lines.begin()) << ": " << *line;
        whites.push_back(white);
    }
    ASSERT_GE(rates.size(), 5u) << "ticks seen: " << whites.size();
    for (int rate : rates) {
        EXPECT_GE(rate, 50);
        EXPECT_LE(rate, 170);
    }

    // One "white.txt" line per tick line, written just after it; the stale content is gone.
    const auto file = splitLines(readFile(scratch.file("white.txt")));
    ASSERT_GE(file.size() + 1, whites.size());
    ASSERT_LE(file.size(), whites.size());
    for (std::size_t i = 0; i < file.size(); ++i) {
        ASSERT_EQ(file[i], std::to_string(whites[i]) + " ") << "line " << i;
    }
}

// A process may hold no pending signals: the timer cannot even be created.
TEST(PulsedemoRun, TimerFailureEndsStartUpWithItsTextOnStandardError) {
    ScratchDir scratch;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_SIGPENDING, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_SIGPENDING, &none), 0);
    ChildProcess demo(program, scratch.path(), {{"LUMIRO_SIM", "1"}});
    setrlimit(RLIMIT_SIGPENDING, &saved);

    EXPECT_EQ(demo.waitExit(20s), 1);
    EXPECT_EQ(demo.out(), "");
    EXPECT_EQ(demo.err(), "Could not create timer\n");
}

}  // namespace

// white.txt planted as a link to someone else's file (the demo emptied it and wrote its lines
// there): not followed; the demo says so and runs on, its ticks on the console.
TEST(PulsedemoRunLinks, AWhiteTxtLinkIsNotFollowed) {
    ScratchDir scratch;
    ScratchDir elsewhere;
    writeFile(elsewhere.file("precious"), "keep me\n");
    ASSERT_EQ(::symlink(elsewhere.file("precious").c_str(), scratch.file("white.txt").c_str()), 0);
    ChildProcess demo(program, scratch.path(), {{"LUMIRO_SIM", "1"}});
    EXPECT_TRUE(demo.waitForOutput(
        [](const std::string &out) { return out.find("Lux, White\n") != std::string::npos; }, 30s))
        << demo.err();
    demo.kill();
    EXPECT_EQ(readFile(elsewhere.file("precious")), "keep me\n");
    EXPECT_EQ(demo.err(), "open white.txt: Too many levels of symbolic links\n");
}
