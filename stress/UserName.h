#pragma once

#include <cstddef>
#include <string>

// The rule every user name of ours passes: it goes into "username.txt", the "/"-separated
// records of "users.txt", the event log's "-----"-separated records and a folder name of the
// stress figures, so it is 1 to 32 of A-Z, a-z, 0-9, _ and -.
constexpr std::size_t maxUserNameLength = 32;

// Empty when the name is fit, else the reason, ready to show.
std::string userNameProblem(const std::string &name);
