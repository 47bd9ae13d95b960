/*
 * Recognises the standard requests and turns them, or a refusal, into printed text and an exit
 * status that is handed back, so that ending the program stays with the caller.
 */
#include "cli/CommandLine.h"

#include <cstdio>

#include "tickio/Diagnostic.h"

namespace cli {

const char *version() {
    return LUMIRO_VERSION;
}

Standard standardArgument(const std::string &arg) {
    if (arg == "--help" || arg == "-h") return Standard::help;
    if (arg == "--version") return Standard::version;
    return Standard::none;
}

int answer(const Program &program, Standard request) {
    if (request == Standard::version) {
        std::printf("%s %s\n", program.name, version());
    } else {
        std::fputs(program.usage, stdout);
    }
    std::fflush(stdout);
    return 0;
}

int refuse(const Program &program, const std::string &reason) {
    diagnostic::note(program.name, reason);
    std::fputs(program.usage, stderr);
    return 2;
}

// The whole line is checked before anything is answered, so "--help x" is refused with 2. Of
// several standard arguments the first wins: "--version --help" prints the version.
std::optional<int> takeNoArguments(int argc, const char *const argv[], const Program &program) {
    Standard asked = Standard::none;
    for (int i = 1; i < argc; ++i) {
        const Standard s = standardArgument(argv[i]);
        if (s == Standard::none) return refuse(program, std::string("'") + argv[i] + "': unknown argument");
        if (asked == Standard::none) asked = s;
    }
    if (asked == Standard::none) return std::nullopt;
    return answer(program, asked);
}

}  // namespace cli
