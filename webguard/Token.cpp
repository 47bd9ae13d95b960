/*
 * Gets the server's token, and finds and compares the copies that requests bring. obtain() reads
 * it from a file if a path is given and otherwise makes a random one. The cookie is written and
 * looked up under the name cookieName() derives from the Host's port, so servers on different
 * ports of one host keep separate cookies.
 */
#include "webguard/Token.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace token {

std::string make() {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so each round fills from got onwards. A failure
    // gives an empty text, which obtain() reports.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High half first: 0x4f gives "4f", and 16 bytes give 32 characters.
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

bool readFile(const std::string &path, std::string &tok, std::string &problem) {
    // Cleared so that an older error is not reported as the reason the open failed.
    errno = 0;
    std::ifstream in(path);
    std::string line;
    if (!in) {
        problem = "cannot read the token from " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    if (!std::getline(in, line)) {
        // A read that failed (a folder, say) sets badbit; a file with no line only ends.
        problem = "cannot read the token from " + path + ": " +
                  (in.bad() ? std::strerror(errno != 0 ? errno : EIO) : "the file is empty");
        return false;
    }
    // getline drops only the newline; the '\r' of a CRLF file would fail the character check
    // below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool fit = line.size() >= minLength && line.size() <= 256;
    for (char c : line) {
        fit = fit && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-');
    }
    if (!fit) {
        problem = "the token in " + path + " must be 16 to 256 of A-Z, a-z, 0-9, _ and -";
        return false;
    }
    tok = line;
    return true;
}

std::string cookieName(const std::string &host) {
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    // A colon before the bracket belongs to the address: "[::1]" gives 80, "[::1]:8080" gives
    // 8080.
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket) &&
                         colon + 1 < host.size() &&
                         host.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    return "lumiro-token-" + (hasPort ? host.substr(colon + 1) : std::string("80"));
}

std::string fromCookies(const std::string &header, const std::string &name) {
    const std::string wanted = name + "=";
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        // The last cookie has no ';' after it: find gives npos, and min turns that into the
        // header's end.
        const std::size_t end = std::min(header.find(';', at), header.size());
        if (header.compare(at, wanted.size(), wanted) == 0)
            return header.substr(at + wanted.size(), end - at - wanted.size());
        at = end;
    }
    return {};
}

bool obtain(const std::string &path, std::string &tok, std::string &problem) {
    if (!path.empty()) return readFile(path, tok, problem);
    tok = make();
    if (tok.empty()) problem = "no random source for the token";
    return !tok.empty();
}

// Goes through all of expected even after a difference, so the time taken does not show how much
// of a guess was right. Unequal lengths start difference at 1, and an empty expected token matches
// nothing.
bool matches(const std::string &expected, const std::string &given) {
    unsigned char difference = expected.size() == given.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    }
    return difference == 0 && !expected.empty();
}

}  // namespace token
