/*
 * Answers a request's value with an empty text or the reason it is unfit.
 */
#include "lumiro-web/RequestCheck.h"

#include <cmath>
#include <cstdio>

#include "stress/UserName.h"

namespace request_check {

std::string userNameProblem(const std::string &name) {
    return ::userNameProblem(name);
}

std::string phaseProblem(const char *what, double seconds) {
    // Both limits pass: 1 and 600 are fit, 600.5 and NaN are not.
    if (std::isfinite(seconds) && seconds >= minPhaseS && seconds <= maxPhaseS) return {};
    char text[96];
    std::snprintf(text, sizeof text, "the %s phase lasts %g to %g seconds", what, minPhaseS, maxPhaseS);
    return text;
}

}  // namespace request_check
