/*
 * Fills a PublishOptions from the argument list, trying the program's own options first and
 * offering others to the inherited broker options before calling them unknown.
 */
#include "lumiro-publish/PublishOptions.h"

#include <cmath>

#include "cli/OptionReader.h"

PublishOptions PublishOptions::parse(int argc, const char *const argv[]) {
    PublishOptions o;
    cli::OptionReader args(argc, argv);
    while (args.next()) {
        if (args.is("--station")) {
            o.station = args.value();
        } else if (args.is("--spool")) {
            o.spool = args.value();
        } else if (args.is("--spool-max")) {
            const double v = args.number(1, 10000000);
            // number() gives a double: 2.5 is in range yet refused here.
            if (v != std::floor(v)) throw args.fault("a whole number of messages");
            o.spoolMax = static_cast<int>(v);
        } else if (args.is("--drain-seconds")) {
            o.drainSeconds = args.number(0, 3600);
        } else if (!o.takeBrokerOption(args)) {
            args.unknown();
        }
    }
    o.standard = args.standard();
    // Help and version need no broker.
    if (o.standard == cli::Standard::none) o.requireBroker();
    return o;
}
