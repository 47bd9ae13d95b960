#include "Console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "SignalGuard.h"

namespace {

void writeLine(int fd, std::string_view text) {
    SignalGuard guard;
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text);
    whole.push_back('\n');
    const char *data = whole.data();
    std::size_t left = whole.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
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
