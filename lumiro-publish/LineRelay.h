#pragma once

#include <chrono>
#include <functional>
#include <string>

// Carries a program's lines from one descriptor to another unchanged, each written whole,
// and hands each on before it passes. A line longer than maxLine is passed on in pieces.
class LineRelay {
public:
    static constexpr std::size_t maxLine = std::size_t{64} * 1024;

    // wake: a descriptor whose readiness also ends the wait (-1: none); its reader empties it.
    LineRelay(int in, int out, int wake = -1) : in(in), out(out), wake(wake) {}

    // Waits up to timeout for input (or the wake descriptor) and relays every whole line it
    // brings (the last line of the input too, with or without its line end). False once the
    // input has ended.
    bool pump(std::chrono::milliseconds timeout, const std::function<void(const std::string &)> &take);

private:
    void relay(const std::string &line, bool ended, const std::function<void(const std::string &)> &take);

    int in, out, wake;
    bool outFailed = false;
    std::string partial;
};
