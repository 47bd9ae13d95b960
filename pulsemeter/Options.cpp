#include "pulsemeter/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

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
            const char *text = argv[++i];
            char *end = nullptr;
            errno = 0;
            const double v = std::strtod(text, &end);
            if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0.0) {
                throw std::invalid_argument(std::string("--seconds: '") + text +
                                            "' is not a positive number");
            }
            o.seconds = v;
        } else if (arg == "--samples") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                throw std::invalid_argument("--samples: needs a file, or - for standard output");
            }
            o.samples = argv[++i];
        } else {
            throw std::invalid_argument("'" + arg + "': unknown option");
        }
    }
    return o;
}
