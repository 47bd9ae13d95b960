/*
 * Checks how a command line becomes a WebOptions: the parse helper builds an argv from a list of
 * arguments and hands it to WebOptions::parse. One test compares the options that come out, the
 * other expects std::invalid_argument for lines that make no sense.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "lumiro-web/WebOptions.h"

namespace {

WebOptions parse(std::vector<const char *> args) {
    // argv[0] is the program's name, so the caller's arguments start at index 1.
    args.insert(args.begin(), "lumiro-web");
    return WebOptions::parse(static_cast<int>(args.size()), args.data());
}

TEST(WebOptions, LoopbackByDefaultAndAnAddressToServe) {
    const WebOptions plain = parse({});
    EXPECT_EQ(plain.address, "127.0.0.1");
    EXPECT_EQ(plain.port, 8080);
    // Port 0 is accepted as a value, and the brackets that keep an IPv6 address apart from its
    // port are dropped: "[::1]:9000" gives "::1" and 9000.
    const struct {
        const char *listen, *address;
        int port;
    } good[] = {{"0.0.0.0:8080", "0.0.0.0", 8080},
                {"192.168.1.20:80", "192.168.1.20", 80},
                {"[::1]:9000", "::1", 9000},
                {"127.0.0.1:0", "127.0.0.1", 0}};
    for (const auto &g : good) {
        const WebOptions o = parse({"--listen", g.listen});
        EXPECT_EQ(o.address, g.address) << g.listen;
        EXPECT_EQ(o.port, g.port) << g.listen;
    }
    EXPECT_EQ(parse({"--dir", "/var/lib/lumiro", "--token-file", "t"}).tokenFile, "t");
    EXPECT_EQ(parse({"--help"}).standard, cli::Standard::help);
    EXPECT_EQ(parse({"--host", "pi.local", "--host", "lumiro"}).hosts,
              (std::vector<std::string>{"pi.local", "lumiro"}));
}

TEST(WebOptions, BadCommandLinesSayWhy) {
    const std::vector<std::vector<const char *>> bad = {
        {"--listen"},
        {"--listen", "8080"},
        {"--listen", ":8080"},
        {"--listen", "0.0.0.0:http"},
        {"--listen", "a:"},
        {"--listen", "a:70000"},
        {"--dir"},
        {"--dir", ""},
        {"--token-file"},
        {"--host"},
        {"--port", "8080"},
        {"extra"},
    };
    for (const auto &args : bad) EXPECT_THROW(parse(args), std::invalid_argument) << args[0];
}

}  // namespace
