#pragma once

#include <optional>
#include <string>

// The text without the blanks around it: spaces, tabs, and the carriage return of a line
// written on Windows.
std::string trimBlanks(const std::string &text);

// The finite number the whole text spells, blanks around it allowed; nothing for an empty
// text, trailing characters, or a value beyond double (overflow, underflow, inf, nan).
std::optional<double> parseNumber(const std::string &text);
