#pragma once

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

// Sends this process's standard output (descriptor 1, where the tick writes) to a temporary
// file until text() or destruction.
class StdoutCapture {
public:
    StdoutCapture() : file(std::tmpfile()) {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        if (!file || saved < 0 || dup2(fileno(file), STDOUT_FILENO) < 0) {
            throw std::runtime_error("cannot capture standard output");
        }
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    ~StdoutCapture() {
        restore();
        std::fclose(file);
    }

    // Everything written since the capture began; ends the capture.
    std::string text() {
        restore();
        std::string all;
        std::rewind(file);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) all.append(chunk, n);
        return all;
    }

private:
    void restore() {
        if (saved < 0) return;
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
    }

    std::FILE *file;
    int saved = -1;
};
