#pragma once

#include <string>

#include "stress/UserName.h"

// Every piece of a request that reaches a file or a child program's input passes here first.
// Each returns an empty text when the value is fit, else the reason, ready to show.
namespace request_check {

constexpr std::size_t maxNameLength = maxUserNameLength;
constexpr double minPhaseS = 1.0;
constexpr double maxPhaseS = 600.0;

// A user name: the one rule of all our programs (UserName.h).
std::string userNameProblem(const std::string &name);

// The length of a configuration phase, in seconds.
std::string phaseProblem(const char *what, double seconds);

}  // namespace request_check
