/*
 * Reads the command line into LabOptions, trying the lab's own options first and then the broker
 * options it inherits; a word neither knows goes to args.unknown().
 */
#include "lumiro-lab/LabOptions.h"

#include "cli/OptionReader.h"

LabOptions LabOptions::parse(int argc, const char *const argv[]) {
    LabOptions o;
    cli::OptionReader args(argc, argv);
    while (args.next()) {
        if (args.is("--client-id")) {
            o.clientId = args.value();
        } else if (args.is("--host")) {
            o.hosts.push_back(args.value());
        } else if (args.is("--token-file")) {
            o.tokenFile = args.value();
        } else if (args.is("--record")) {
            o.record = args.value();
        } else if (args.is("--listen")) {
            const cli::OptionReader::Listen listen = args.listen();
            o.address = listen.address;
            o.port = listen.port;
        } else if (!o.takeBrokerOption(args)) {
            args.unknown();
        }
    }
    o.standard = args.standard();
    // Checked only after all arguments are read, and skipped for a standard option, so that --help
    // works without a broker.
    if (o.standard == cli::Standard::none) o.requireBroker();
    return o;
}
