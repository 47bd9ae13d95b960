/*
 * Points the descriptor at a temporary file with dup2() and keeps a duplicate of the original in
 * `saved`. Once that is put back, `saved` is -1 and restore() does nothing more, so text() may be
 * called again and the destructor may follow it.
 */
#include "tests/support/OutputCapture.h"

#include <iostream>
#include <stdexcept>

namespace {

void flushStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

}  // namespace

OutputCapture::OutputCapture(int fd) : fd(fd), file(std::tmpfile()) {
    flushStreams();
    saved = file ? dup(fd) : -1;
    if (saved < 0 || dup2(fileno(file), fd) < 0) {
        if (saved >= 0) close(saved);
        if (file) std::fclose(file);
        throw std::runtime_error("cannot capture descriptor " + std::to_string(fd));
    }
}

OutputCapture::~OutputCapture() {
    restore();
    std::fclose(file);
}

std::string OutputCapture::text() {
    restore();
    std::string all;
    std::rewind(file);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) all.append(chunk, n);
    return all;
}

void OutputCapture::restore() {
    if (saved < 0) return;
    flushStreams();
    dup2(saved, fd);
    close(saved);
    saved = -1;
}
