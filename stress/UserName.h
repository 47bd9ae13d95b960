#pragma once

#include <cstddef>
#include <string>

#include "protocol/UserName.h"

// The rule every new user name of ours passes (protocol/UserName.h): it goes into
// "username.txt", the "/"-separated records of "users.txt", the event log's "-----"-separated
// records and a folder name of the stress figures, so it is 1 to 32 of A-Z, a-z, 0-9, _ and -.
constexpr std::size_t maxUserNameLength = protocol::userName::maxNewLength;

// Empty when the name is fit, else the reason, ready to show.
std::string userNameProblem(const std::string &name);
