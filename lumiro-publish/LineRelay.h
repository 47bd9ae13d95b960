#pragma once

#include <chrono>
#include <functional>
#include <string>

// Carries a program's lines from one descriptor to another unchanged, each written whole,
// and hands each on before it passes. A line longer than maxLine is passed on in pieces.
class LineRelay {
public:
    static constexpr std::size_t maxLine = std::size_t{64} * 1024;

    LineRelay(int in, int out) : in(in), out(out) {}

    // Waits up to timeout for input and relays every whole line it brings (the last line of
    // the input too, with or without its line end). False once the input has ended.
    bool pump(std::chrono::milliseconds timeout, const std::function<void(const std::string &)> &take);

private:
    void relay(const std::string &line, bool ended, const std::function<void(const std::string &)> &take);

    int in, out;
    bool outFailed = false;
    std::string partial;
};
