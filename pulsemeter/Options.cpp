#include "pulsemeter/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "stress/UserName.h"

namespace {

double positiveNumber(const char *option, const char *text) {
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0.0)
        throw std::invalid_argument(std::string(option) + ": '" + text + "' is not a positive number");
    return v;
}

}  // namespace

Options Options::parse(int argc, const char *const argv[]) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const cli::Standard asked = cli::standardArgument(arg); asked != cli::Standard::none) {
            if (o.standard == cli::Standard::none) o.standard = asked;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--seconds") {
            if (i + 1 >= argc) throw std::invalid_argument("--seconds: needs a number of seconds");
            o.seconds = positiveNumber("--seconds", argv[++i]);
        } else if (arg == "--samples") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                throw std::invalid_argument("--samples: needs a file, or - for standard output");
            }
            o.samples = argv[++i];
        } else if (arg == "--user") {
            if (i + 1 >= argc) throw std::invalid_argument("--user: needs a user name");
            o.user = argv[++i];
            if (const std::string problem = userNameProblem(o.user); !problem.empty())
                throw std::invalid_argument("--user: " + problem);
        } else if (arg == "--stress") {
            o.stress = true;
        } else if (arg == "--baseline") {
            if (i + 1 >= argc) throw std::invalid_argument("--baseline: needs a number of seconds");
            o.baselineS = positiveNumber("--baseline", argv[++i]);
            if (o.baselineS < minBaselineS || o.baselineS > maxBaselineS)
                throw std::invalid_argument("--baseline: a rest lasts 90 to 3600 seconds");
        } else if (arg == "--store") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                throw std::invalid_argument("--store: needs a folder");
            o.store = argv[++i];
        } else {
            throw std::invalid_argument("'" + arg + "': unknown option");
        }
    }
    const bool figure = o.stress || o.baselineS > 0.0;
    if (figure && o.user.empty()) throw std::invalid_argument("--stress and --baseline need --user NAME");
    if (!o.user.empty() && !figure) throw std::invalid_argument("--user: with --stress or --baseline S");
    if (o.stress && o.baselineS > 0.0) throw std::invalid_argument("--stress or --baseline, not both");
    if (o.baselineS > 0.0 && o.seconds > 0.0)
        throw std::invalid_argument("--baseline S sets the length: no --seconds");
    if (o.baselineS > 0.0) o.seconds = o.baselineS;
    return o;
}
