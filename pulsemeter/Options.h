#pragma once

#include <string>

#include "cli/CommandLine.h"

// The pulse meter's command line:
//   pulsemeter [--seconds N] [--samples FILE] [--verbose] [--help | --version]
// --seconds N stops after N seconds of sampling; without it the meter runs until
// SIGINT or SIGTERM. --samples FILE writes every sample as "sample T COUNT" to FILE
// ("-" for standard output), for a live plot of the pulse. --verbose writes the sensor's
// register trace to standard error.
struct Options {
    double seconds = 0.0;                          // 0: until stopped
    std::string samples;                           // empty: no sample lines; "-": standard output
    bool verbose = false;                          // the register trace on standard error
    cli::Standard standard = cli::Standard::none;  // --help or --version: answered, nothing run

    static constexpr const char *usage =
        "usage: pulsemeter [--seconds N] [--samples FILE] [--verbose] [--help | --version]\n"
        "Finds each beat of a fingertip on the light sensor at 0x48 and prints it, the rate and\n"
        "the heart-rate variability; writes the beats to beats.csv in the working folder.\n"
        "  --seconds N   stop after N seconds (else run until Ctrl-C)\n"
        "  --samples F   write every sample as \"sample T COUNT\" to F (- for standard output)\n"
        "  --verbose     show the sensor's register writes on standard error\n"
        "LUMIRO_SIM=1 runs it on the simulated sensor.\n";
    static constexpr cli::Program program{"pulsemeter", usage};

    // Throws std::invalid_argument with the reason for a bad command line.
    static Options parse(int argc, const char *const argv[]);
};
