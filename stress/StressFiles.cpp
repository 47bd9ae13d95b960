/*
 * Builds the folder, file and date strings for a user's stored sessions, and tells such session
 * file names from others. Names and dates go through one strftime helper in UTC, so they do not
 * shift with the machine's time zone.
 */
#include "stress/StressFiles.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace stress_files {

std::string userFolder(const std::string &store, const std::string &user) {
    return store + "/" + folder + "/" + user;
}

std::string baselinePath(const std::string &store, const std::string &user) {
    return userFolder(store, user) + "/baseline.txt";
}

namespace {

std::string utc(long long unixSeconds, const char *format) {
    const auto t = static_cast<time_t>(unixSeconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

bool digits(const std::string &s, std::size_t from, std::size_t count) {
    // A string that is too short fails here, so the loop stays inside it.
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
    return true;
}

}  // namespace

std::string sessionName(long long unixSeconds) {
    return utc(unixSeconds, "session-%Y%m%d-%H%M%S");
}

std::string isoDate(long long unixSeconds) {
    return utc(unixSeconds, "%Y-%m-%dT%H:%M:%SZ");
}

bool isSessionFile(const std::string &name) {
    const std::string head = "session-";
    // The tests run left to right, so the length is known to be at least 24 before name[16] is
    // read.
    if (name.compare(0, head.size(), head) != 0 || !digits(name, 8, 8) || name.size() < 24 ||
        name[16] != '-' || !digits(name, 17, 6))
        return false;
    std::string rest = name.substr(23);
    // Drops one digit at most: "-2.csv" becomes ".csv", while "-12.csv" leaves "2.csv" and is
    // refused.
    if (rest.size() >= 2 && rest[0] == '-' && std::isdigit(static_cast<unsigned char>(rest[1])) != 0)
        rest = rest.substr(2);
    return rest == ".csv" || rest == "-rr.txt";
}

}  // namespace stress_files
