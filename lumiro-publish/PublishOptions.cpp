#include "lumiro-publish/PublishOptions.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

double parseNumber(const std::string &option, const std::string &text, double low, double high) {
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < low || v > high) {
        throw std::invalid_argument(option + ": '" + text + "' is not a number from " +
                                    std::to_string(static_cast<long long>(low)) + " to " +
                                    std::to_string(static_cast<long long>(high)));
    }
    return v;
}

}  // namespace

PublishOptions PublishOptions::parse(int argc, const char *const argv[]) {
    PublishOptions o;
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
        } else if (arg == "--station") {
            o.station = value();
        } else if (arg == "--spool") {
            o.spool = value();
        } else if (arg == "--spool-max") {
            const double v = parseNumber(arg, value(), 1, 10000000);
            if (v != std::floor(v)) throw std::invalid_argument("--spool-max: a whole number of messages");
            o.spoolMax = static_cast<int>(v);
        } else if (arg == "--cafile") {
            o.caFile = value();
        } else if (arg == "--drain-seconds") {
            o.drainSeconds = parseNumber(arg, value(), 0, 3600);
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
