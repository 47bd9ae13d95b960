#pragma once

#include <cctype>
#include <ctime>
#include <string>

// Where a user's stress figures are kept, beside "users.txt" in the folder given (never in
// stressmon's own files): hrv/NAME/baseline.txt, and for each session
// hrv/NAME/session-YYYYMMDD-HHMMSS.csv (its readings, StressLine's CSV rows) and ...-rr.txt (its
// normal-to-normal intervals, one a line in ms, the form HRV analysis software imports). NAME
// passes the new-user rule (UserName.h) first.
namespace protocol::stress_files {

constexpr const char folder[] = "hrv";

inline std::string userFolder(const std::string &store, const std::string &user) {
    return store + "/" + folder + "/" + user;
}

inline std::string baselinePath(const std::string &store, const std::string &user) {
    return userFolder(store, user) + "/baseline.txt";
}

namespace detail {

inline std::string utc(long long unixSeconds, const char *format) {
    const auto t = static_cast<time_t>(unixSeconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

inline bool digits(const std::string &s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
    return true;
}

}  // namespace detail

// The stem of a session's two files (".csv", "-rr.txt") for a start time, UTC.
inline std::string sessionName(long long unixSeconds) {
    return detail::utc(unixSeconds, "session-%Y%m%d-%H%M%S");
}

// ISO 8601 in UTC: 2026-12-26T01:02:03Z.
inline std::string isoDate(long long unixSeconds) {
    return detail::utc(unixSeconds, "%Y-%m-%dT%H:%M:%SZ");
}

// A session file's name is one of ours: "session-" digits "-" digits and ".csv" or "-rr.txt",
// with an optional "-N" (2 to 9, two sessions begun in one second) before the ending.
inline bool isSessionFile(const std::string &name) {
    const std::string head = "session-";
    if (name.compare(0, head.size(), head) != 0 || !detail::digits(name, 8, 8) || name.size() < 24 ||
        name[16] != '-' || !detail::digits(name, 17, 6))
        return false;
    std::string rest = name.substr(23);
    if (rest.size() >= 2 && rest[0] == '-' && std::isdigit(static_cast<unsigned char>(rest[1])) != 0)
        rest = rest.substr(2);
    return rest == ".csv" || rest == "-rr.txt";
}

}  // namespace protocol::stress_files
