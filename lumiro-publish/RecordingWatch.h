#pragma once

#include <chrono>

// stressmon prints a line at every tick while it records a session and nothing between: the
// first tick line after a quiet second starts a recording, a quiet second after them ends it.
class RecordingWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds quiet{1000};

    // A tick line came; true when it starts a recording.
    bool tick(Clock::time_point now) {
        last = now;
        const bool started = !recording;
        recording = true;
        return started;
    }
    // True when the recording has just ended.
    bool ended(Clock::time_point now) {
        if (!recording || now - last < quiet) return false;
        recording = false;
        return true;
    }

private:
    bool recording = false;
    Clock::time_point last{};
};
