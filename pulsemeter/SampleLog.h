#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tickio/FileDescriptor.h"

// The raw samples, one line each ("sample T COUNT": seconds since the first sample and the
// sensor count), for whoever draws the pulse live. Each line goes out in one write, as the
// report's lines do, so the two never split each other on a shared standard output.
class SampleLog {
public:
    // "-" is standard output; any other path is emptied first. A file that cannot be opened
    // is reported on standard error and the meter goes on without sample lines, which count as
    // lost.
    explicit SampleLog(const std::string &path);
    SampleLog(const SampleLog &) = delete;
    SampleLog &operator=(const SampleLog &) = delete;

    void add(double timeS, uint16_t count);
    // Some sample line could not be kept, or the file not opened (said on standard error).
    bool linesLost() const { return failed || fd < 0; }

    static std::size_t format(char *line, std::size_t size, double timeS, uint16_t count);

private:
    FileDescriptor file;  // owns the file; not standard output
    int fd = -1;
    std::string name;
    bool failed = false;
};
