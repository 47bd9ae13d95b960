#include "Console.h"

#include <unistd.h>

#include <string>

#include "SignalGuard.h"
#include "TickOutput.h"

namespace {

void writeLine(int fd, std::string_view text) {
    SignalGuard guard;
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text);
    whole.push_back('\n');
    // A console that refuses the line has nowhere to be told so.
    (void)writeAll(fd, whole.data(), whole.size());
}

}  // namespace

namespace console {

void line(std::string_view text) {
    writeLine(STDOUT_FILENO, text);
}
void note(std::string_view text) {
    writeLine(STDERR_FILENO, text);
}

}  // namespace console
