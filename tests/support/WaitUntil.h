#pragma once

#include <chrono>
#include <thread>

// Polls pred every 10 ms until it holds or the time runs out; returns pred's last value.
// The default bound is generous: a loaded machine must not fail a test that is only slow.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
