#include "lumiro-lab/LabOptions.h"

#include <stdexcept>

#include "cli/OptionReader.h"

LabOptions LabOptions::parse(int argc, const char *const argv[]) {
    LabOptions o;
    cli::OptionReader args(argc, argv);
    while (args.next()) {
        if (args.is("--broker")) {
            o.broker = args.value();
        } else if (args.is("--credentials")) {
            o.credentials = args.value();
        } else if (args.is("--cafile")) {
            o.caFile = args.value();
        } else if (args.is("--client-id")) {
            o.clientId = args.value();
        } else if (args.is("--record")) {
            o.record = args.value();
        } else if (args.is("--listen")) {
            const cli::OptionReader::Listen listen = args.listen();
            o.address = listen.address;
            o.port = listen.port;
        } else {
            args.unknown();
        }
    }
    o.standard = args.standard();
    if (o.standard == cli::Standard::none) {
        if (o.broker.empty()) throw std::invalid_argument("--broker URL is needed");
        if (o.credentials.empty()) throw std::invalid_argument("--credentials FILE is needed");
    }
    return o;
}
