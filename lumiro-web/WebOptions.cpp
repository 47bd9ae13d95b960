#include "lumiro-web/WebOptions.h"

#include <cstdlib>
#include <stdexcept>

namespace {

int parsePort(const std::string &text) {
    if (text.empty() || text.size() > 5) throw std::invalid_argument("--listen: '" + text + "' is no port");
    for (char c : text) {
        if (c < '0' || c > '9') throw std::invalid_argument("--listen: '" + text + "' is no port");
    }
    const int port = std::atoi(text.c_str());
    if (port > 65535) throw std::invalid_argument("--listen: port " + text + " is above 65535");
    return port;
}

}  // namespace

WebOptions WebOptions::parse(int argc, const char *const argv[]) {
    WebOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') throw std::invalid_argument(arg + ": needs a value");
            return argv[++i];
        };
        if (const cli::Standard asked = cli::standardArgument(arg); asked != cli::Standard::none) {
            if (o.standard == cli::Standard::none) o.standard = asked;
        } else if (arg == "--dir") {
            o.dir = value();
        } else if (arg == "--listen") {
            const std::string listen = value();
            const std::size_t colon = listen.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                throw std::invalid_argument("--listen: '" + listen + "' is not ADDR:PORT");
            }
            o.address = listen.substr(0, colon);
            // [::1]:8080 names an IPv6 address.
            if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']') {
                o.address = o.address.substr(1, o.address.size() - 2);
            }
            o.port = parsePort(listen.substr(colon + 1));
        } else if (arg == "--host") {
            o.hosts.push_back(value());
        } else if (arg == "--token-file") {
            o.tokenFile = value();
        } else if (arg == "--bin") {
            o.binDir = value();
        } else if (arg == "--coefficients") {
            o.coefficients = value();
        } else {
            throw std::invalid_argument("'" + arg + "': unknown option");
        }
    }
    return o;
}
