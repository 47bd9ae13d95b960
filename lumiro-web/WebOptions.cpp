/*
 * Walks the arguments once over a WebOptions that already holds the defaults, so an option left
 * out keeps its default.
 */
#include "lumiro-web/WebOptions.h"

#include "cli/OptionReader.h"

WebOptions WebOptions::parse(int argc, const char *const argv[]) {
    WebOptions o;
    cli::OptionReader args(argc, argv);
    while (args.next()) {
        if (args.is("--dir")) {
            o.dir = args.value();
        } else if (args.is("--listen")) {
            const cli::OptionReader::Listen listen = args.listen();
            o.address = listen.address;
            o.port = listen.port;
        } else if (args.is("--host")) {
            // Each --host adds a name; a repeat of the other options here replaces the earlier
            // value.
            o.hosts.push_back(args.value());
        } else if (args.is("--token-file")) {
            o.tokenFile = args.value();
        } else if (args.is("--bin")) {
            o.binDir = args.value();
        } else if (args.is("--coefficients")) {
            o.coefficients = args.value();
        } else {
            args.unknown();
        }
    }
    o.standard = args.standard();
    return o;
}
