#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

// Sends one of this process's descriptors (standard output by default, where the ticks write,
// or standard error) to a temporary file until text() or destruction. The C and C++ streams
// are flushed on both sides, so what they buffered lands on the right side of the capture.
class OutputCapture {
public:
    explicit OutputCapture(int fd = STDOUT_FILENO);
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;
    ~OutputCapture();

    // Everything written since the capture began; ends the capture.
    std::string text();

private:
    void restore();

    int fd;
    std::FILE *file;
    int saved = -1;
};
