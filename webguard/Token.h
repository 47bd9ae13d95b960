#pragma once

#include <string>

// The secret that every request changing state carries in its X-Lumiro-Token header, and
// every read of personal data in that header or in an HTTP-only cookie (a live-event stream
// can send no header of its own).
namespace token {

constexpr std::size_t minLength = 16;

// 32 hex digits from the kernel's random source; empty when there is none.
std::string make();
// The first line of the file, which must hold at least 16 of A-Z, a-z, 0-9, _ and - and
// nothing else; false with the reason otherwise.
bool readFile(const std::string &path, std::string &tok, std::string &problem);
// The server's token: read from path when one is given (as readFile), made afresh otherwise.
bool obtain(const std::string &path, std::string &tok, std::string &problem);
// The name of the token's cookie for a server opened by this Host header: lumiro-token-PORT (80
// when it names none). Browsers keep cookies by host name whatever the port, so our servers on one
// machine (lumiro-web, lumiro-lab) would otherwise overwrite each other's token.
std::string cookieName(const std::string &host);
// The value of the cookie of that name in a Cookie header; empty when there is none.
std::string fromCookies(const std::string &header, const std::string &name);
// Compares in a time that does not depend on where the texts differ.
bool matches(const std::string &expected, const std::string &given);

}  // namespace token
