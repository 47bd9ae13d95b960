/*
 * Decides whether a Host header names this server: nameOf() strips port and brackets, and allows()
 * compares the lower-cased result with the loopback names, the listen address and the given names.
 * The constructor lower-cases its side once, so plain string comparison is enough. An address
 * literal passes on its form alone only when the server listens on every address.
 */
#include "webguard/HostCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace {

std::string lowerCase(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name without its port, and an IPv6 literal without its brackets; empty when malformed.
std::string nameOf(const std::string &host) {
    // "[::1]:8080" gives "::1"; "[::1]:" and "[::1]x" give an empty name, which allows() refuses.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) return {};
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1 ||
                              rest.find_first_not_of("0123456789", 1) != std::string::npos)) {
            return {};
        }
        return host.substr(1, close - 1);
    }
    // An unbracketed "::1" comes out empty: what follows its first colon is not all digits.
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos) return host;
    if (colon + 1 == host.size() || host.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return {};
    return host.substr(0, colon);
}

bool ipv4(const std::string &name, in_addr &address) {
    return ::inet_pton(AF_INET, name.c_str(), &address) == 1;
}

bool ipv6(const std::string &name, in6_addr &address) {
    return ::inet_pton(AF_INET6, name.c_str(), &address) == 1;
}

bool loopback(const std::string &name) {
    in_addr v4{};
    in6_addr v6{};
    if (ipv4(name, v4)) return (ntohl(v4.s_addr) >> 24) == 127;
    if (ipv6(name, v6)) return IN6_IS_ADDR_LOOPBACK(&v6);
    return name == "localhost";
}

}  // namespace

HostCheck::HostCheck(std::string listen, std::vector<std::string> given)
    : listenAddress(lowerCase(std::move(listen))),
      everyAddress(listenAddress == "0.0.0.0" || listenAddress == "::") {
    for (auto &n : given) names.push_back(lowerCase(std::move(n)));
}

bool HostCheck::allows(const std::string &host) const {
    const std::string name = lowerCase(nameOf(host));
    if (name.empty()) return false;
    if (loopback(name) || name == listenAddress) return true;
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    in_addr v4{};
    in6_addr v6{};
    return everyAddress && (ipv4(name, v4) || ipv6(name, v6));
}
