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

TEST(Options, BadCommandLinesSayWhy) {
    const std::vector<std::vector<const char *>> bad = {
        {"--seconds"},       {"--seconds", "ten"}, {"--seconds", "0"},
        {"--seconds", "-3"}, {"--seconds", "5x"},  {"--minutes", "2"},
        {"extra"},           {"--samples"},        {"--samples", ""},
    };
    for (const auto &args : bad) {
        EXPECT_THROW(parse(args), std::invalid_argument) << args[0];
    }
}

}  // namespace
