/*
 * Opens the log's target once, then formats each sample on the stack and writes it out within the
 * same call. A failed open leaves fd negative, and add then does nothing.
 */
#include "pulsemeter/SampleLog.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "protocol/PulseLine.h"
#include "tickio/Diagnostic.h"
#include "tickio/TickOutput.h"

SampleLog::SampleLog(const std::string &path) : name(path == "-" ? "standard output" : path) {
    if (path == "-") {
        // file stays unset, so it never owns standard output.
        fd = 1;
        return;
    }
    // O_NOFOLLOW makes the open fail if the path's last component is a symbolic link.
    file = FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!file.valid()) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    fd = file.get();
}

std::size_t SampleLog::format(char *line, std::size_t size, double timeS, uint16_t count) {
    return protocol::PulseLine::formatSample(line, size, timeS, count);
}

void SampleLog::add(double timeS, uint16_t count) {
    if (fd < 0) return;
    char line[64];
    // Whole lines or none, as the report's; said once: a closed pipe will not mend itself line by line.
    if (!writeWholeOrNone(fd, line, format(line, sizeof line, timeS, count)) && !failed) {
        diagnostic::note("write " + name,
                         std::string(std::strerror(errno)) + ", lines it cannot take whole are left out");
        // Silences further messages only: later samples are still tried, and linesLost() stays
        // true.
        failed = true;
    }
}
