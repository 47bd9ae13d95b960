#pragma once

#include <string>

// Every piece of a request that reaches a file or a child program's input passes here first.
// Each returns an empty text when the value is fit, else the reason, ready to show.
namespace request_check {

constexpr std::size_t maxNameLength = 32;
constexpr double minPhaseS = 1.0;
constexpr double maxPhaseS = 600.0;

// A user name goes into "username.txt", into the "/"-separated records of "users.txt" and
// into the event log's "-----"-separated records, so it is 1 to 32 of A-Z, a-z, 0-9, _ and -.
std::string userNameProblem(const std::string &name);

// The length of a configuration phase, in seconds.
std::string phaseProblem(const char *what, double seconds);

}  // namespace request_check
