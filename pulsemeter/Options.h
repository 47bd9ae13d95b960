#pragma once

#include <string>

// The pulse meter's command line:
//   pulsemeter [--seconds N]
// --seconds N stops after N seconds of sampling; without it the meter runs until
// SIGINT or SIGTERM.
struct Options {
    double seconds = 0.0;  // 0: until stopped
    bool help = false;

    static constexpr const char *usage = "usage: pulsemeter [--seconds N]";

    // Throws std::invalid_argument with the reason for a bad command line.
    static Options parse(int argc, const char *const argv[]);
};
