/*
 * Reads a leading 32-bit whole number from a text by hand, and words the reason when there is
 * none. The blank and digit tests compare characters directly, so the locale plays no part.
 */
#include "stressmon/ControlValue.h"

#include <limits>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

ControlValue parseControlValue(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Blank text, a lone sign and "abc" end here; "12abc" goes on and gives 12.
    if (pos == text.size() || !isDigit(text[pos])) return {ControlValue::Kind::NoNumber, 0};

    // The magnitude is bounded by 2^31 (the most negative int32), so it never overflows 64 bits.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        // Checked after each digit, so 2147483648 is out of range while -2147483648 passes, the
        // negative limit being one larger.
        if (magnitude > limit) return {ControlValue::Kind::OutOfRange, 0};
    }
    // Negated in 64 bits, since a magnitude of 2147483648 does not fit int32_t.
    return {ControlValue::Kind::Number, static_cast<int32_t>(negative ? -magnitude : magnitude)};
}

const char *controlValueProblem(const ControlValue &value) {
    switch (value.kind) {
        case ControlValue::Kind::NoNumber:
            return "no number";
        case ControlValue::Kind::OutOfRange:
            return "number beyond the 32-bit range";
        case ControlValue::Kind::Number:
            break;
    }
    return "no problem";
}
