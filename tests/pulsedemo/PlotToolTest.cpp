/*
 * Runs the plot script as a child process, in a new scratch folder for each case, and judges it by
 * exit status, its two output streams and the files left behind. The arguments are the kind of
 * picture, the input file and the picture's name, then whatever extra the kind accepts. A
 * successful run exits with 0 and leaves a PNG, and its caption is read from standard output. A
 * refused run exits with 1 when a file cannot be opened or plotted and with 2 when the arguments
 * are wrong, with the reason on standard error, nothing on standard output and no picture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;

// Built on the source folder because the script is started from a scratch folder, where a path
// relative to the source tree would not lead to it.
const std::string plot = std::string(LUMIRO_SOURCE_DIR) + "/tools/plot.sh";

// Compares only the eight signature bytes that open a PNG file. Searching backwards from position
// 0 can match nowhere but at the start, so the rest of the picture is not examined.
bool isPng(const std::string &path) {
    return readFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// Makes input in the form of white.txt, a count, a blank and a newline per tick. The count rises
// by one every 1000 lines and wraps after 6: line index 6999 gives 6, index 7000 gives 0 again.
std::string whiteTxt(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::to_string(i / 1000 % 7) + " \n";
    return text;
}

TEST(PlotTool, DrawsEachKindOfInput) {
    const struct {
        const char *kind;
        std::string input;
        // Optional arguments after the picture's name. For the white kind this is the run's length
        // in seconds, so 20000 lines with 0.2 stand for ticks 10 µs apart.
        std::vector<std::string> extra;
    } cases[] = {
        // Shorter than the band-pass's settling, all of it is drawn; longer, from 2 s on.
        {"white", whiteTxt(20000), {"0.2"}},
        {"white", whiteTxt(20000), {}},
        {"white", whiteTxt(20000), {"4"}},
        {"bpm", "0.42 72\n1.25 74\n2.07 73\n", {}},
        // Columns are found by name, a Windows line end or blanks notwithstanding.
        {"beats", "ibi_ms, time_s, bpm\r\n820,0.82,73.2\r\n810,1.63,74.1\r\n", {}},
        // A stress session: a withheld reading, then two shown.
        {"stress",
         "time_s,window_s,rmssd_ms,ln_rmssd,sdnn_ms,si,sqrt_si,rate_bpm,relative,quality,intervals,withheld\n"
         "5.000,60,,,,,,,,0.90,4,too few normal intervals\n"
         "60.000,60,34.0,3.526,28.6,298.9,17.29,72.2,50,0.98,66,\n"
         "65.000,60,33.0,3.497,28.0,300.1,17.32,72.4,52,0.98,67,\n",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        ScratchDir scratch;
        writeFile(scratch.file("input"), c.input);
        std::vector<std::string> args{c.kind, scratch.file("input"), scratch.file("out.png")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ChildProcess tool(plot, scratch.path(), {}, args);
        // A failed run ends the whole test here, so the cases after it are not tried; the script's
        // own message is printed with the failure.
        ASSERT_EQ(tool.waitExit(60s), 0) << tool.err();
        EXPECT_TRUE(isPng(scratch.file("out.png")));
    }
}

// The time axis comes only from the run's measured length, the ringing of the band-pass after
// the light comes on is left out by ticks, and the picture says that the negative half is cut.
TEST(PlotTool, WhiteSaysWhatItShowsAndFromWhen) {
    const struct {
        // The line count and the length together give the time of a tick: 400000 lines in 20 s are
        // 50 µs each, so tick 300000 lies at 15.0 s. Without a length the same starting point can
        // only be named by its tick.
        int lines;
        std::vector<std::string> seconds;
        std::string heading;
    } cases[] = {
        {400000,
         {"20"},
         "Filtered white channel from 15.0 s on, once the ringing of the band-pass has died down"},
        {400000, {}, "Filtered white channel from tick 300000 on, once the ringing"},
        {20000, {"0.2"}, "Filtered white channel, the band-pass still ringing after the light came on"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        ScratchDir scratch;
        writeFile(scratch.file("white.txt"), whiteTxt(c.lines));
        std::vector<std::string> args{"white", scratch.file("white.txt"), scratch.file("white.png")};
        args.insert(args.end(), c.seconds.begin(), c.seconds.end());
        ChildProcess tool(plot, scratch.path(), {}, args);
        ASSERT_EQ(tool.waitExit(60s), 0) << tool.err();
        // The output must begin with the picture's path and the heading, but may go on after it,
        // so a heading in the table can be just the opening words.
        EXPECT_EQ(tool.out().rfind(scratch.file("white.png") + ": " + c.heading, 0), 0u) << tool.out();
        EXPECT_TRUE(isPng(scratch.file("white.png")));
    }
}

// A caption says what the run it draws showed: the figures near the true rate, the beats marked.
TEST(PlotTool, CaptionsComeFromTheRunDrawn) {
    const struct {
        const char *kind;
        std::string input;
        const char *samples;  // nullptr: the fourth argument is the true rate, or none
        std::vector<std::string> extra;
        // Worked out from the input by hand. Against a true rate of 72, the figures 74 and 70 lie
        // within 5 while 170 and 125 do not, giving 2 of 4 or 50 %. With no true rate the average
        // is given instead: 170 and 130 make 150.
        std::string caption;
    } cases[] = {
        {"bpm",
         "0.4 170\n1.2 125\n1.6 74\n2.4 70\n",
         nullptr,
         {"72"},
         "4 figures, 2 of them (50 %) within 5 bpm of the simulated pulse, 72 bpm"},
        {"bpm", "0.4 170\n1.2 130\n", nullptr, {}, "2 figures, 150 bpm on average"},
        {"beats",
         "time_s,ibi_ms,bpm\n0.8,820,73\n1.6,810,74\n",
         "sample 0.0 400\nsample 0.5 410\nsample 1.0 402\nsample 1.7 399\n",
         {},
         "Light through the fingertip, 2 beats marked, and the beat rate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        ScratchDir scratch;
        writeFile(scratch.file("input"), c.input);
        std::vector<std::string> args{c.kind, scratch.file("input"), scratch.file("out.png")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The samples go into a file of their own, and its path is added last. As extra is empty
        // in that case, the path becomes the fourth argument, the place where the bpm kind takes
        // the true rate.
        if (c.samples) {
            writeFile(scratch.file("samples.txt"), c.samples);
            args.push_back(scratch.file("samples.txt"));
        }
        ChildProcess tool(plot, scratch.path(), {}, args);
        ASSERT_EQ(tool.waitExit(60s), 0) << tool.err();
        EXPECT_NE(tool.out().find(c.caption), std::string::npos) << tool.out();
        // Even a run that succeeds fails the test if it writes a warning.
        EXPECT_EQ(tool.err(), "");
        EXPECT_TRUE(isPng(scratch.file("out.png")));
    }
}

TEST(PlotToolErrors, SayWhatIsWrongOnStandardError) {
    const struct {
        std::vector<std::string> args;
        // The same text is written to both "input" and "other.csv", so a case can name either one
        // as its source; nullptr creates neither.
        const char *input;
        int status;
        const char *message;
    } cases[] = {
        {{"white", "missing.txt", "out.png"}, nullptr, 1, "open missing.txt: No such file or directory"},
        {{"bpm", "input", "out.png"}, "", 1, "input: nothing to plot"},
        {{"beats", "input", "out.png"}, "time_s,ibi_ms\n1.0,800\n", 1, "input: no time_s and bpm columns"},
        {{"sound", "input", "out.png"},
         "1 2\n",
         2,
         "sound: unknown kind of picture (white, bpm, beats or stress)\nusage: "},
        {{"stress", "input", "out.png"},
         "time_s,bpm\n1.0,72\n",
         1,
         "input: no time_s, relative and rmssd_ms columns"},
        {{"bpm", "input", "out.png", "fast"}, "1 72\n", 2, "fast: not a rate in beats a minute"},
        {{"beats", "input", "out.png", "missing.txt"},
         "time_s,bpm\n1.0,72\n",
         1,
         "open missing.txt: No such file"},
        // The picture goes over OUTPUT: a session's CSV in its place, as a pattern that matched two
        // sessions gives, was replaced by a PNG.
        {{"stress", "other.csv", "input", "out.png"},
         "time_s,rmssd_ms,relative\n5.0,30.0,50\n10.0,31.0,52\n",
         2,
         "stress: one session's CSV and the picture's name, nothing more"},
        {{"beats", "other.csv", "input"},
         "time_s,ibi_ms,bpm\n1.0,800,75\n",
         2,
         "input: not a .png name; the picture goes there, so it must end in .png\nusage: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ScratchDir scratch;
        if (c.input) {
            writeFile(scratch.file("input"), c.input);
            writeFile(scratch.file("other.csv"), c.input);
        }
        // The names in args are relative and resolve in the scratch folder the script runs in,
        // which is why the expected messages show them without a folder.
        ChildProcess tool(plot, scratch.path(), {}, c.args);
        EXPECT_EQ(tool.waitExit(60s), c.status);
        EXPECT_NE(tool.err().find(c.message), std::string::npos) << tool.err();
        EXPECT_EQ(tool.out(), "");
        EXPECT_FALSE(fileExists(scratch.file("out.png")));
        // In the cases that pass "other.csv" as the source, "input" stands where the picture's
        // name belongs. Finding its text unchanged shows that the script refused before writing
        // anything there.
        if (c.input) {
            EXPECT_EQ(readFile(scratch.file("input")), c.input) << "the input was written over";
        }
    }
}

}  // namespace
