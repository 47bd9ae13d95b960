#pragma once

#include <string>
#include <vector>

// Whether a request's Host header names this server. A DNS-rebinding page reaches our address
// under a name of its own, and its requests carry that name: only the loopback names, the
// address served, the names given with --host and, when serving every address, any address
// literal (which no other site can own) are ours.
class HostCheck {
public:
    HostCheck(std::string listenAddress, std::vector<std::string> names);

    // The Host header as it came, with or without a port.
    bool allows(const std::string &host) const;

private:
    std::string listenAddress;
    bool everyAddress;
    std::vector<std::string> names;  // lower case
};
