#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumiro-web/Answer.h"
#include "lumiro-web/ChildProgram.h"

// The live pulse: one pulsemeter, run in its own folder (where it writes "beats.csv") with
// its samples on standard output, and what its lines tell. Knows nothing of HTTP.
class PulseMonitor {
public:
    struct Settings {
        std::string folder;   // pulsemeter's working folder
        std::string program;  // the pulsemeter binary
    };

    struct Sample {
        uint64_t seq;
        double timeS, count;
    };
    struct Beat {
        uint64_t seq;
        double timeS, ibiMs, bpm;
    };
    struct Status {
        bool running = false;
        bool finger = false;  // beats are coming; false from "no finger" or "no pulse" until the next beat
        bool known = false;   // a beat, "no finger" or "no pulse" has come since the start: finger is meant
        double bpm = 0.0;     // 0 until the first beat
        double sdnnMs = 0.0, rmssdMs = 0.0;
        double hrvBeats = 0.0;  // 0 until the first summary
        uint64_t beats = 0;
        std::string problem;  // how pulsemeter ended, when it ended by itself
    };

    static constexpr std::size_t keptSamples = 2400;  // a minute at 40 a second
    static constexpr std::size_t keptBeats = 600;

    explicit PulseMonitor(Settings settings);
    PulseMonitor(const PulseMonitor &) = delete;
    PulseMonitor &operator=(const PulseMonitor &) = delete;
    ~PulseMonitor();

    Answer start();
    Answer stop();
    bool running() const;
    Status status() const;
    std::vector<Sample> samplesAfter(uint64_t seq, std::size_t max) const;
    std::vector<Beat> beatsAfter(uint64_t seq, std::size_t max) const;
    std::string beatsCsvPath() const { return settings.folder + "/beats.csv"; }

    // Takes one line of pulsemeter's standard output.
    void take(const std::string &line);

private:
    void onEnd();

    Settings settings;
    mutable std::mutex mutex;  // everything below but the child
    Status state;
    std::deque<Sample> samples;
    std::deque<Beat> beatList;
    uint64_t nextSeq = 1;
    std::unique_ptr<ChildProgram> child;  // touched by the operations only, which run one at a time
};
