#include "lumiro-lab/LabOptions.h"

#include <stdexcept>

namespace {

int parsePort(const std::string &text) {
    if (text.empty() || text.size() > 5) throw std::invalid_argument("--listen: '" + text + "' is no port");
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw std::invalid_argument("--listen: '" + text + "' is no port");
        port = port * 10 + (c - '0');
    }
    if (port > 65535) throw std::invalid_argument("--listen: port " + text + " is above 65535");
    return port;
}

}  // namespace

LabOptions LabOptions::parse(int argc, const char *const argv[]) {
    LabOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') throw std::invalid_argument(arg + ": needs a value");
            return argv[++i];
        };
        if (const cli::Standard asked = cli::standardArgument(arg); asked != cli::Standard::none) {
            if (o.standard == cli::Standard::none) o.standard = asked;
        } else if (arg == "--broker") {
            o.broker = value();
        } else if (arg == "--credentials") {
            o.credentials = value();
        } else if (arg == "--cafile") {
            o.caFile = value();
        } else if (arg == "--client-id") {
            o.clientId = value();
        } else if (arg == "--record") {
            o.record = value();
        } else if (arg == "--listen") {
            const std::string listen = value();
            const std::size_t colon = listen.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                throw std::invalid_argument("--listen: '" + listen + "' is not ADDR:PORT");
            }
            o.address = listen.substr(0, colon);
            if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']') {
                o.address = o.address.substr(1, o.address.size() - 2);
            }
            o.port = parsePort(listen.substr(colon + 1));
        } else {
            throw std::invalid_argument("'" + arg + "': unknown option");
        }
    }
    if (o.standard == cli::Standard::none) {
        if (o.broker.empty()) throw std::invalid_argument("--broker URL is needed");
        if (o.credentials.empty()) throw std::invalid_argument("--credentials FILE is needed");
    }
    return o;
}
