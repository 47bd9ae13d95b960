/*
 * Walks the command line option by option and turns what follows each into checked text, numbers
 * or a listening address. next() moves to an option; the value readers then advance the same
 * index, so they are called after it, in the order the arguments stand. Bad input is thrown as
 * std::invalid_argument.
 */
#include "cli/OptionReader.h"

#include "cli/ParseNumber.h"

namespace cli {

namespace {

std::string wholeText(double v) {
    return std::to_string(static_cast<long long>(v));
}

}  // namespace

// Standard requests are skipped here, the first one kept in standard_; where an option's value is
// expected, "--help" is taken as that value instead.
bool OptionReader::next() {
    while (++at_ < argc_) {
        option_ = argv_[at_];
        const Standard asked = standardArgument(option_);
        if (asked == Standard::none) return true;
        if (standard_ == Standard::none) standard_ = asked;
    }
    option_.clear();
    return false;
}

// An empty argument counts as missing here, whereas argument() accepts it.
std::string OptionReader::value(const std::string &missing) {
    if (at_ + 1 >= argc_ || argv_[at_ + 1][0] == '\0') throw fault(missing);
    return argv_[++at_];
}

std::string OptionReader::argument(const std::string &missing) {
    if (at_ + 1 >= argc_) throw fault(missing);
    return argv_[++at_];
}

double OptionReader::number(double low, double high) {
    const std::string text = value();
    const std::optional<double> v = parseNumber(text);
    if (!v || *v < low || *v > high) {
        throw fault("'" + text + "' is not a number from " + wholeText(low) + " to " + wholeText(high));
    }
    return *v;
}

double OptionReader::positive(const std::string &missing) {
    const std::string text = argument(missing);
    const std::optional<double> v = parseNumber(text);
    if (!v || *v <= 0.0) throw fault("'" + text + "' is not a positive number");
    return *v;
}

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8080" gives address ::1, its
// brackets removed, and port 8080.
OptionReader::Listen OptionReader::listen() {
    const std::string text = value();
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw fault("'" + text + "' is not ADDR:PORT");
    Listen l{text.substr(0, colon), 0};
    if (l.address.size() > 2 && l.address.front() == '[' && l.address.back() == ']') {
        l.address = l.address.substr(1, l.address.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    // With at most five digits the sum below cannot pass 99999, so it stays small until the check
    // against 65535.
    if (port.empty() || port.size() > 5) throw fault("'" + port + "' is no port");
    for (const char c : port) {
        if (c < '0' || c > '9') throw fault("'" + port + "' is no port");
        l.port = l.port * 10 + (c - '0');
    }
    if (l.port > 65535) throw fault("port " + port + " is above 65535");
    return l;
}

std::invalid_argument OptionReader::fault(const std::string &reason) const {
    return std::invalid_argument(option_ + ": " + reason);
}

void OptionReader::unknown() const {
    throw std::invalid_argument("'" + option_ + "': unknown option");
}

}  // namespace cli
