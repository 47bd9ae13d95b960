#pragma once

#include <cstddef>
#include <string_view>

// The user-name rules. A name goes into "username.txt", into the "/"-separated records of
// "users.txt" and into the event log's "-----"-separated records.
//
// A new user's name (one that gets a record) is 1 to 32 of A-Z, a-z, 0-9, _ and -: nothing a
// shell, a path, a page or a record could read as anything but the name. Earlier records
// were made under a looser rule (up to 64 bytes, no '/', no control character); a session
// still finds a user whose stored name meets that one, so no stored user is lost.
namespace protocol::userName {

enum class Fault { none, empty, tooLong, separator, controlCharacter, otherCharacter };

constexpr std::size_t maxNewLength = 32;     // characters, all of them ASCII
constexpr std::size_t maxStoredLength = 64;  // bytes: a record is always one small write

// Against the rule for a new user.
constexpr Fault newNameFault(std::string_view name) {
    if (name.empty()) return Fault::empty;
    if (name.size() > maxNewLength) return Fault::tooLong;
    for (const char c : name) {
        const bool fit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '_' || c == '-';
        if (!fit) return c == '/' ? Fault::separator : Fault::otherCharacter;
    }
    return Fault::none;
}

// Against what a stored record can hold, the rule of a lookup.
constexpr Fault storedNameFault(std::string_view name) {
    if (name.empty()) return Fault::empty;
    if (name.size() > maxStoredLength) return Fault::tooLong;
    for (const char c : name) {
        if (c == '/') return Fault::separator;
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return Fault::controlCharacter;
    }
    return Fault::none;
}

}  // namespace protocol::userName
