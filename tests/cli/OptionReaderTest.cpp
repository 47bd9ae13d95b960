/*
 * Checks how command-line arguments become typed values, and the exact words given for those that
 * are refused. A miniature program, read(), walks its arguments through one reader and gathers the
 * results in a Read. The first test compares those fields; the second expects a
 * std::invalid_argument to leave read() and compares its text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/OptionReader.h"

namespace {

// A small program's options, read as each of ours reads its own.
struct Read {
    std::string dir;
    bool quiet = false;
    // Neither --seconds nor --rate accepts -1, so a field still holding it was never set. The port
    // below starts at -1 for the same reason, as 0 is a port that can be given.
    double seconds = -1;
    double rate = -1;
    std::string name = "none";
    cli::OptionReader::Listen listen{"", -1};
    cli::Standard standard = cli::Standard::none;
};

Read read(std::vector<const char *> args) {
    // Stands where argv[0] would, so the tables list only real arguments. It must go in before the
    // reader is given args.data(), because inserting can move the array.
    args.insert(args.begin(), "prog");
    Read r;
    cli::OptionReader reader(static_cast<int>(args.size()), args.data());
    while (reader.next()) {
        if (reader.is("--dir")) {
            r.dir = reader.value();
        } else if (reader.is("--quiet")) {
            r.quiet = true;
        } else if (reader.is("--seconds")) {
            r.seconds = reader.number(0, 3600);
        } else if (reader.is("--rate")) {
            r.rate = reader.positive("needs a rate");
        } else if (reader.is("--name")) {
            r.name = reader.argument("needs a name");
        } else if (reader.is("--listen")) {
            r.listen = reader.listen();
        } else {
            // --help and --version have no branch above, yet they do not end here: the reader
            // keeps them for standard(). The loop still runs on after them, so --help followed by
            // extra is refused.
            reader.unknown();
        }
    }
    r.standard = reader.standard();
    return r;
}

TEST(OptionReader, TakesValuesFlagsAndTheStandardArguments) {
    const Read r =
        read({"--version", "--dir", "d", "--quiet", "--seconds", "2.5", "--help", "--listen", "[::1]:0"});
    EXPECT_EQ(r.dir, "d");
    EXPECT_TRUE(r.quiet);
    EXPECT_EQ(r.seconds, 2.5);
    EXPECT_EQ(r.listen.address, "::1");
    EXPECT_EQ(r.listen.port, 0);
    EXPECT_EQ(r.standard, cli::Standard::version);         // the first one asked
    EXPECT_EQ(read({"--dir", "--quiet"}).dir, "--quiet");  // a value may look like an option
    EXPECT_EQ(read({"--listen", "0.0.0.0:65535"}).listen.port, 65535);
    EXPECT_EQ(read({}).standard, cli::Standard::none);
    EXPECT_EQ(read({"--rate", "1e-3"}).rate, 0.001);
    EXPECT_EQ(read({"--name", ""}).name, "");  // an argument may be empty, a value not
}

TEST(OptionReader, EachFaultNamesTheOptionAndTheReason) {
    // The limits are probed from just outside: 3601 against 3600, and 0 for a number that must be
    // positive. Port 70000 is told its limit, while 123456 is called no port at all.
    const struct {
        std::vector<const char *> args;
        const char *says;
    } cases[] = {
        {{"--dir"}, "--dir: needs a value"},
        {{"--dir", ""}, "--dir: needs a value"},
        {{"--seconds", "x"}, "--seconds: 'x' is not a number from 0 to 3600"},
        {{"--seconds", "3601"}, "--seconds: '3601' is not a number from 0 to 3600"},
        {{"--seconds", "-1"}, "--seconds: '-1' is not a number from 0 to 3600"},
        {{"--seconds", "nan"}, "--seconds: 'nan' is not a number from 0 to 3600"},
        {{"--listen", "8080"}, "--listen: '8080' is not ADDR:PORT"},
        {{"--listen", ":8080"}, "--listen: ':8080' is not ADDR:PORT"},
        {{"--listen", "a:http"}, "--listen: 'http' is no port"},
        {{"--listen", "a:"}, "--listen: '' is no port"},
        {{"--listen", "a:123456"}, "--listen: '123456' is no port"},
        {{"--listen", "a:70000"}, "--listen: port 70000 is above 65535"},
        {{"--help", "extra"}, "'extra': unknown option"},
        {{"--rate"}, "--rate: needs a rate"},
        {{"--rate", ""}, "--rate: '' is not a positive number"},
        {{"--rate", "0"}, "--rate: '0' is not a positive number"},
        {{"--rate", "-2"}, "--rate: '-2' is not a positive number"},
        {{"--rate", "inf"}, "--rate: 'inf' is not a positive number"},
        {{"--name"}, "--name: needs a name"},
    };
    for (const auto &c : cases) {
        try {
            read(c.args);
            // Reached only when read() accepted the arguments. It records the failure without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.says << ": taken";
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
}

}  // namespace
