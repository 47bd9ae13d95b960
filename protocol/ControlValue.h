#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace protocol {

// A decimal whole number at the start of a line of a control file or of a user-record
// field: leading white space, an optional sign, then digits; the rest is ignored.
struct ControlValue {
    enum class Kind { Number, NoNumber, OutOfRange };

    Kind kind = Kind::NoNumber;
    int32_t value = 0;  // meaningful when kind is Number

    bool ok() const { return kind == Kind::Number; }
};

inline ControlValue parseControlValue(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size() || !isDigit(text[pos])) return {ControlValue::Kind::NoNumber, 0};

    // The magnitude is bounded by 2^31 (the most negative int32), so it never overflows 64 bits.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > limit) return {ControlValue::Kind::OutOfRange, 0};
    }
    return {ControlValue::Kind::Number, static_cast<int32_t>(negative ? -magnitude : magnitude)};
}

// Why a text holds no usable value, for the note on standard error.
inline const char *controlValueProblem(const ControlValue &value) {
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

}  // namespace protocol
