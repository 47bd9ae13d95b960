/*
 * Turns text into a finite double by trimming it first and letting strtod judge what is left.
 */
#include "cli/ParseNumber.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

constexpr const char *blanks = " \t\r";

}  // namespace

std::string trimBlanks(const std::string &text) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<double> parseNumber(const std::string &text) {
    const std::string number = trimBlanks(text);
    if (number.empty()) return std::nullopt;
    // strtod sets errno on a range error but never clears it, so an earlier ERANGE would refuse a
    // good number.
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}
