/*
 * Checks how command-line words become an Options value, or a std::invalid_argument whose text is
 * compared in full. The local parse helper supplies the program name, so each case lists only what
 * a user would type. Accepted lines are checked field by field, defaults included; refused ones
 * sit in a table of arguments and expected messages.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pulsemeter/Options.h"

namespace {

Options parse(std::vector<const char *> args) {
    // Stands in for argv[0]. The vector is taken by value, so the insertion leaves the table's own
    // entries unchanged.
    args.insert(args.begin(), "pulsemeter");
    return Options::parse(static_cast<int>(args.size()), args.data());
}

TEST(Options, SecondsHelpAndVerbose) {
    EXPECT_EQ(parse({}).seconds, 0.0);
    EXPECT_FALSE(parse({}).verbose);
    EXPECT_EQ(parse({"--seconds", "12.5"}).seconds, 12.5);
    EXPECT_EQ(parse({"--help"}).standard, cli::Standard::help);
    // The standard option is remembered while the words after it are still parsed; that is also
    // why --help followed by an unknown word is refused in the table below.
    EXPECT_EQ(parse({"--version", "--seconds", "3"}).standard, cli::Standard::version);
    const Options both = parse({"--verbose", "--seconds", "3"});
    EXPECT_TRUE(both.verbose);
    EXPECT_EQ(both.seconds, 3.0);
    EXPECT_EQ(parse({}).samples, "");
    EXPECT_EQ(parse({"--samples", "-"}).samples, "-");
    EXPECT_EQ(parse({"--seconds", "3", "--samples", "s.txt"}).samples, "s.txt");
}

TEST(Options, StressFigure) {
    const Options session = parse({"--user", "ann", "--stress", "--seconds", "30"});
    EXPECT_EQ(session.user, "ann");
    EXPECT_TRUE(session.stress);
    // Zero means no rest was asked for, just as zero seconds is what an empty command line gives.
    EXPECT_EQ(session.baselineS, 0.0);
    EXPECT_EQ(session.store, ".");
    const Options rest = parse({"--user", "bob_2", "--baseline", "120", "--store", "/var/lib/lumiro"});
    EXPECT_EQ(rest.baselineS, 120.0);
    // Only --baseline 120 was given, yet seconds is 120 as well. An explicit --seconds beside it
    // is refused, so the two cannot disagree.
    EXPECT_EQ(rest.seconds, 120.0);  // the rest's length is the run's
    EXPECT_EQ(rest.store, "/var/lib/lumiro");
}

// The numbers are picked around the edges: 1e999 overflows a double and inf is not finite, yet
// both get the same message as a word or a zero. Rests of 60 and 4000 seconds fall on either side
// of the 90 to 3600 range.
TEST(Options, BadCommandLinesSayWhy) {
    const struct {
        std::vector<const char *> args;
        const char *says;
    } cases[] = {
        {{"--seconds"}, "--seconds: needs a number of seconds"},
        {{"--seconds", ""}, "--seconds: '' is not a positive number"},
        {{"--seconds", "ten"}, "--seconds: 'ten' is not a positive number"},
        {{"--seconds", "0"}, "--seconds: '0' is not a positive number"},
        {{"--seconds", "-3"}, "--seconds: '-3' is not a positive number"},
        {{"--seconds", "5x"}, "--seconds: '5x' is not a positive number"},
        {{"--seconds", "inf"}, "--seconds: 'inf' is not a positive number"},
        {{"--seconds", "1e999"}, "--seconds: '1e999' is not a positive number"},
        {{"--minutes", "2"}, "'--minutes': unknown option"},
        {{"extra"}, "'extra': unknown option"},
        {{"--help", "extra"}, "'extra': unknown option"},
        {{"--samples"}, "--samples: needs a file, or - for standard output"},
        {{"--samples", ""}, "--samples: needs a file, or - for standard output"},
        {{"--stress"}, "--stress and --baseline need --user NAME"},
        {{"--baseline", "120"}, "--stress and --baseline need --user NAME"},
        {{"--user", "ann"}, "--user: with --stress or --baseline S"},
        {{"--user", "a/b", "--stress"}, "--user: a user name holds only letters, digits, _ and -"},
        {{"--user", "", "--stress"}, "--user: a user name is needed"},
        {{"--user"}, "--user: needs a user name"},
        {{"--user", "ann", "--baseline"}, "--baseline: needs a number of seconds"},
        {{"--user", "ann", "--baseline", "two"}, "--baseline: 'two' is not a positive number"},
        {{"--user", "ann", "--baseline", "60"}, "--baseline: a rest lasts 90 to 3600 seconds"},
        {{"--user", "ann", "--baseline", "4000"}, "--baseline: a rest lasts 90 to 3600 seconds"},
        {{"--user", "ann", "--stress", "--baseline", "120"}, "--stress or --baseline, not both"},
        {{"--user", "ann", "--baseline", "120", "--seconds", "10"},
         "--baseline S sets the length: no --seconds"},
        {{"--user", "ann", "--stress", "--store"}, "--store: needs a folder"},
        {{"--user", "ann", "--stress", "--store", ""}, "--store: needs a folder"},
    };
    for (const auto &c : cases) {
        try {
            parse(c.args);
            // Reached only when parse returned without throwing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.says << ": taken";
        } catch (const std::invalid_argument &e) {
            // The whole message is compared, so rewording one in the parser means changing the
            // table too. An exception of a type not derived from invalid_argument passes this
            // handler and ends the test as failed, with the later cases not run.
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
}

}  // namespace
