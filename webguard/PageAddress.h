#pragma once

#include <string>

// The address a server prints for its page, with its token: what the user opens, and what its
// Host check then lets in. A server on every address names none of them.
namespace webguard {

// "http://127.0.0.1:8080/?token=TOKEN"; an IPv6 address in brackets; "<this machine's address>"
// for 0.0.0.0 and ::.
std::string pageAddress(const std::string &address, int port, const std::string &token);

}  // namespace webguard
