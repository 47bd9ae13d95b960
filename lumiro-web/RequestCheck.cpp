#include "lumiro-web/RequestCheck.h"

#include <cmath>
#include <cstdio>

namespace request_check {

namespace {

bool nameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string userNameProblem(const std::string &name) {
    if (name.empty()) return "a user name is needed";
    if (name.size() > maxNameLength) return "a user name has at most 32 characters";
    for (char c : name) {
        if (!nameCharacter(c)) return "a user name holds only letters, digits, _ and -";
    }
    return {};
}

std::string phaseProblem(const char *what, double seconds) {
    if (std::isfinite(seconds) && seconds >= minPhaseS && seconds <= maxPhaseS) return {};
    char text[96];
    std::snprintf(text, sizeof text, "the %s phase lasts %g to %g seconds", what, minPhaseS, maxPhaseS);
    return text;
}

}  // namespace request_check
