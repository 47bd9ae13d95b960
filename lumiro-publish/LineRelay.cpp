#include "lumiro-publish/LineRelay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tickio/Diagnostic.h"
#include "tickio/TickOutput.h"

bool LineRelay::pump(std::chrono::milliseconds timeout,
                     const std::function<void(const std::string &)> &take) {
    pollfd p[2] = {{in, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, wake >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    // Nothing yet, a signal, or only the wake: the caller looks again.
    if (ready <= 0 || p[0].revents == 0) return true;
    char buffer[16384];
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
        if (!partial.empty()) relay(partial, false, take);
        partial.clear();
        return false;
    }
    partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
        relay(partial.substr(start, end - start), true, take);
    }
    partial.erase(0, start);
    if (partial.size() >= maxLine) {
        relay(partial, false, take);
        partial.clear();
    }
    return true;
}

void LineRelay::relay(const std::string &line, bool ended,
                      const std::function<void(const std::string &)> &take) {
    // Taken first: a line the station has passed on is already in its spool.
    take(line);
    if (!outFailed) {
        const std::string whole = ended ? line + "\n" : line;
        if (!writeAll(out, whole.data(), whole.size())) {
            // The reader of our output went away; publishing goes on.
            diagnostic::noteErrno("lumiro-publish: write standard output", errno);
            outFailed = true;
        }
    }
}
