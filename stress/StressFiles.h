#pragma once

#include <string>

// Where a user's stress figures are kept, beside "users.txt" in the folder given (never in
// stressmon's own files): hrv/NAME/baseline.txt, and for each session
// hrv/NAME/session-YYYYMMDD-HHMMSS.csv (its readings) and ...-rr.txt (its normal-to-normal
// intervals, one a line in ms, the form HRV analysis software imports). NAME passes
// userNameProblem first.
namespace stress_files {

constexpr const char *folder = "hrv";

std::string userFolder(const std::string &store, const std::string &user);
std::string baselinePath(const std::string &store, const std::string &user);
// The stem of a session's two files (".csv", "-rr.txt") for a start time, UTC.
std::string sessionName(long long unixSeconds);
// ISO 8601 in UTC: 2026-12-26T01:02:03Z.
std::string isoDate(long long unixSeconds);
// A session file's name is one of ours: "session-" digits "-" digits and ".csv" or "-rr.txt",
// with an optional "-N" before the ending.
bool isSessionFile(const std::string &name);

}  // namespace stress_files
