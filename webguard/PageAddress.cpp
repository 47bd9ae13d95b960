/*
 * Joins host, port and token into the URL a user opens.
 */
#include "webguard/PageAddress.h"

namespace webguard {

std::string pageAddress(const std::string &address, int port, const std::string &token) {
    std::string host = address;
    if (address == "0.0.0.0" || address == "::") {
        host = "<this machine's address>";
    } else if (address.find(':') != std::string::npos) {
        // Without brackets the colons of "::1" would run into the port's.
        host = "[" + address + "]";
    }
    return "http://" + host + ":" + std::to_string(port) + "/?token=" + token;
}

}  // namespace webguard
