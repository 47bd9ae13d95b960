#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "protocol/StressLine.h"

// The pulse meter's command line:
//   pulsemeter [--seconds N] [--samples FILE] [--verbose]
//              [--user NAME (--stress | --baseline S) [--store DIR]] [--help | --version]
// --seconds N stops after N seconds of sampling; without it the meter runs until
// SIGINT or SIGTERM. --samples FILE writes every sample as "sample T COUNT" to FILE
// ("-" for standard output), for a live plot of the pulse. --verbose writes the sensor's
// register trace to standard error. --user NAME --stress adds the stress figure against the
// user's baseline; --user NAME --baseline S rests S seconds and keeps the user's baseline; both
// keep their files in DIR/hrv/NAME (DIR: the working folder).
struct Options {
    static constexpr double minBaselineS = protocol::StressLine::minBaselineS;
    static constexpr double maxBaselineS = protocol::StressLine::maxBaselineS;

    double seconds = 0.0;                          // 0: until stopped
    std::string samples;                           // empty: no sample lines; "-": standard output
    bool verbose = false;                          // the register trace on standard error
    std::string user;                              // empty: no stress figure
    bool stress = false;                           // a session with the stress figure
    double baselineS = 0.0;                        // > 0: a rest of this length keeps the baseline
    std::string store = ".";                       // where hrv/NAME/ is kept
    cli::Standard standard = cli::Standard::none;  // --help or --version: answered, nothing run

    static constexpr const char *usage =
        "usage: pulsemeter [--seconds N] [--samples FILE] [--verbose]\n"
        "                  [--user NAME (--stress | --baseline S) [--store DIR]] [--help | --version]\n"
        "Finds each beat of a fingertip on the light sensor at 0x48 and prints it, the rate and\n"
        "the heart-rate variability; writes the beats to beats.csv in the working folder, where\n"
        "an earlier run's beats.csv is first kept as beats-YYYYMMDD-HHMMSS.csv.\n"
        "  --seconds N   stop after N seconds (else run until Ctrl-C)\n"
        "  --samples F   write every sample as \"sample T COUNT\" to F (- for standard output)\n"
        "  --verbose     show the sensor's register writes on standard error\n"
        "  --user NAME   whose stress figure: with --stress, a session against NAME's baseline;\n"
        "                with --baseline S (90 to 3600), S seconds of rest kept as the baseline\n"
        "  --store DIR   the folder of hrv/NAME/ (baseline, session CSV and RR files; default .)\n"
        "LUMIRO_SIM=1 runs it on the simulated sensor.\n";
    static constexpr cli::Program program{"pulsemeter", usage};

    // Throws std::invalid_argument with the reason for a bad command line.
    static Options parse(int argc, const char *const argv[]);
};
