#pragma once

#include <cstdint>
#include <string_view>

// A decimal whole number at the start of a line of a control file or of a user-record
// field: leading white space, an optional sign, then digits; the rest is ignored.
struct ControlValue {
    enum class Kind { Number, NoNumber, OutOfRange };

    Kind kind = Kind::NoNumber;
    int32_t value = 0;  // meaningful when kind is Number

    bool ok() const { return kind == Kind::Number; }
};

ControlValue parseControlValue(std::string_view text);

// Why a text holds no usable value, for the note on standard error.
const char *controlValueProblem(const ControlValue &value);
