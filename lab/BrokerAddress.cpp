/*
 * Parses a broker URL into host, port and TLS flag, and writes the result back out in two
 * spellings. The parser strips the scheme, splits host from port, checks both, and last refuses
 * plain mqtt to a host that is not loopback. Each refusal is a std::invalid_argument whose text
 * starts with the URL.
 */
#include "lab/BrokerAddress.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace {

std::invalid_argument noPort(const std::string &url, const std::string &text) {
    std::string why = url;
    why.append(": '").append(text).append("' is no port");
    return std::invalid_argument(why);
}

int parsePort(const std::string &url, const std::string &text) {
    // Five digits at most keep the sum below within int: 99999 is the largest, and the range check
    // then refuses it.
    if (text.empty() || text.size() > 5) throw noPort(url, text);
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw noPort(url, text);
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) throw std::invalid_argument(url + ": port " + text + " is out of range");
    return port;
}

}  // namespace

BrokerAddress BrokerAddress::parse(const std::string &url) {
    BrokerAddress b;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        b.tls = true;
    } else {
        throw std::invalid_argument(url + ": not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    }
    std::string portText;
    // Brackets keep the address's own colons apart from the port's: [::1]:1884 gives host ::1 and
    // port text 1884.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) throw std::invalid_argument(url + ": no ']' after the address");
        b.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw std::invalid_argument(url + ": ':' must follow ']'");
            portText = after.substr(1);
            if (portText.empty()) throw std::invalid_argument(url + ": no port after ':'");
        }
    } else {
        // The first colon splits, so an unbracketed ::1 leaves the host empty and is refused
        // below.
        const std::size_t colon = rest.find(':');
        b.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) throw std::invalid_argument(url + ": no port after ':'");
        }
    }
    if (b.host.empty()) throw std::invalid_argument(url + ": no host");
    for (const char c : b.host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':';
        if (!ok) throw std::invalid_argument(url + ": '" + b.host + "' is no host name");
    }
    // An empty portText means no port was written, as a bare colon has already thrown.
    b.port = portText.empty() ? (b.tls ? 8883 : 1883) : parsePort(url, portText);
    if (!b.tls && !b.local()) {
        throw std::invalid_argument(url + ": a broker on another machine is reached over TLS only: mqtts://" +
                                    b.host + (portText.empty() ? "" : ":" + portText));
    }
    return b;
}

bool BrokerAddress::local() const {
    if (host == "localhost" || host == "::1") return true;
    in_addr a{};
    // ntohl puts the first number of the dotted address in the top byte, so all of 127.x.x.x
    // counts as local; a name fails inet_pton and does not.
    return ::inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string BrokerAddress::clientUri() const {
    // A colon in a parsed host came from the bracketed form, so the brackets go back on to keep
    // the port separable.
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls ? "ssl://" : "tcp://") + h + ":" + std::to_string(port);
}

std::string BrokerAddress::url() const {
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls ? "mqtts://" : "mqtt://") + h + ":" + std::to_string(port);
}
