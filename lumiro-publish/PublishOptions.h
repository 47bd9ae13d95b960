/*
 * Holds the publisher's settings and their defaults on top of the broker options it inherits.
 * parse() starts from a default object and overwrites the spool, limit and drain fields only when
 * their options are given. The usage text repeats those defaults by hand, so a value changed in a
 * field must be changed there too.
 */
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "lab/BrokerOptions.h"

// lumiro-publish's command line.
struct PublishOptions : BrokerOptions {
    std::string station;  // empty: the user name of the credentials
    // Relative to the working directory: a start from another folder uses another spool.
    std::string spool = "lumiro-spool";
    // parse() lets in 1 to 10000000, which fits an int.
    int spoolMax = 20000;
    // Fractions count: 0.5 waits up to 500 ms, and 0 looks once without waiting.
    double drainSeconds = 10;
    // Anything but none makes main() answer and end before it asks for broker settings.
    cli::Standard standard = cli::Standard::none;

    static constexpr const char *usage =
        "usage: lumiro-publish --broker URL --credentials FILE [--station NAME] [--spool DIR]\n"
        "                      [--spool-max N] [--cafile FILE] [--drain-seconds N] [--help | --version]\n"
        "Publishes the lines a Lumiro program prints (pulsemeter, stressmon), read on standard input,\n"
        "to an MQTT broker as JSON messages under lumiro/NAME/, and copies every line to standard\n"
        "output unchanged. While the broker is away the messages wait on disc and go in order later.\n"
        "  --broker URL        mqtt://HOST[:PORT] on this machine; mqtts://HOST[:PORT] (TLS) elsewhere\n"
        "  --credentials FILE  username= and password= lines, in a file of mode 0600\n"
        "  --station NAME      the station's name in the topics (default: the user name)\n"
        "  --spool DIR         where messages wait for the broker (default: ./lumiro-spool)\n"
        "  --spool-max N       messages kept while the broker is away; beyond, the oldest are\n"
        "                      dropped and counted (default 20000)\n"
        "  --cafile FILE       the CA certificate that signed the broker's (mqtts://)\n"
        "  --drain-seconds N   at the end of the input, wait up to N s for the broker (default 10)\n"
        "e.g.  LUMIRO_SIM=1 pulsemeter | lumiro-publish --broker mqtt://localhost --credentials s01.cred\n";
    static constexpr cli::Program program{"lumiro-publish", usage};

    // Throws std::invalid_argument with the reason for a bad command line.
    static PublishOptions parse(int argc, const char *const argv[]);
};
