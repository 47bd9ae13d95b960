#pragma once

#include <stdexcept>
#include <string>

#include "cli/CommandLine.h"

namespace cli {

// Reads a command line one option at a time, in order. --help and --version are taken on the
// way (the first one asked is kept); every fault throws std::invalid_argument with the text a
// refusal prints, "option: reason":
//
//   cli::OptionReader args(argc, argv);
//   while (args.next()) {
//       if (args.is("--dir")) o.dir = args.value();
//       else if (args.is("--quiet")) o.quiet = true;
//       else args.unknown();
//   }
//   o.standard = args.standard();
class OptionReader {
public:
    // Where a page is served: --listen ADDR:PORT, [ADDR]:PORT for an IPv6 address.
    struct Listen {
        std::string address;
        int port;
    };

    OptionReader(int argc, const char *const argv[]) : argc_(argc), argv_(argv) {}

    // Moves to the next option other than --help and --version; false at the end.
    bool next();

    bool is(const char *name) const { return option_ == name; }
    Standard standard() const { return standard_; }

    // The option's value, the argument after it, which must be there and not empty; else the
    // fault "option: missing".
    std::string value(const std::string &missing = "needs a value");
    // The argument after the option, which must be there but may be empty.
    std::string argument(const std::string &missing);
    // The value as a finite number from low to high.
    double number(double low, double high);
    // The argument as a finite number above 0: "option: 'TEXT' is not a positive number".
    double positive(const std::string &missing);
    // The value as ADDR:PORT, the port from 0 to 65535.
    Listen listen();

    // The fault "option: reason", to throw.
    std::invalid_argument fault(const std::string &reason) const;
    // Refuses the option as one the program does not take.
    [[noreturn]] void unknown() const;

private:
    int argc_;
    const char *const *argv_;
    int at_ = 0;
    std::string option_;
    Standard standard_ = Standard::none;
};

}  // namespace cli
