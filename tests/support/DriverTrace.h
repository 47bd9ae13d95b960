#pragma once

#include <string>

// The driver's trace line of one register write, without its line end: "W", the command code
// and the value, in the driver's spacing.
inline std::string trace(unsigned command, unsigned value) {
    return "W       " + std::to_string(command) + "           " + std::to_string(value);
}
