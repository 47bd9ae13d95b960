#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "pulsemeter/Options.h"

namespace {

Options parse(std::vector<const char *> args) {
    args.insert(args.begin(), "pulsemeter");
    return Options::parse(static_cast<int>(args.size()), args.data());
}

TEST(Options, SecondsHelpAndVerbose) {
    EXPECT_EQ(parse({}).seconds, 0.0);
    EXPECT_FALSE(parse({}).verbose);
    EXPECT_EQ(parse({"--seconds", "12.5"}).seconds, 12.5);
    EXPECT_EQ(parse({"--help"}).standard, cli::Standard::help);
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
    EXPECT_EQ(session.baselineS, 0.0);
    EXPECT_EQ(session.store, ".");
    const Options rest = parse({"--user", "bob_2", "--baseline", "120", "--store", "/var/lib/lumiro"});
    EXPECT_EQ(rest.baselineS, 120.0);
    EXPECT_EQ(rest.seconds, 120.0);  // the rest's length is the run's
    EXPECT_EQ(rest.store, "/var/lib/lumiro");
}

TEST(Options, BadCommandLinesSayWhy) {
    const std::vector<std::vector<const char *>> bad = {
        {"--seconds"},
        {"--seconds", "ten"},
        {"--seconds", "0"},
        {"--seconds", "-3"},
        {"--seconds", "5x"},
        {"--minutes", "2"},
        {"extra"},
        {"--samples"},
        {"--samples", ""},
        {"--stress"},
        {"--baseline", "120"},
        {"--user", "ann"},
        {"--user", "a/b", "--stress"},
        {"--user", "", "--stress"},
        {"--user"},
        {"--user", "ann", "--baseline", "60"},
        {"--user", "ann", "--baseline", "4000"},
        {"--user", "ann", "--stress", "--baseline", "120"},
        {"--user", "ann", "--baseline", "120", "--seconds", "10"},
        {"--user", "ann", "--stress", "--store"},
    };
    for (const auto &args : bad) {
        EXPECT_THROW(parse(args), std::invalid_argument) << args[0];
    }
}

}  // namespace
