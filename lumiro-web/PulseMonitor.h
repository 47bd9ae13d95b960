#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumiro-web/Answer.h"
#include "lumiro-web/ChildProgram.h"
#include "protocol/StressLine.h"

// The live pulse: one pulsemeter, run in its own folder (where it writes "beats.csv") with
// its samples on standard output, and what its lines tell; for a user, with the stress figure
// (its files kept beside "users.txt" in the store folder) or the rest that keeps their
// baseline. Knows nothing of HTTP.
class PulseMonitor {
public:
    struct Settings {
        std::string folder;   // pulsemeter's working folder
        std::string program;  // the pulsemeter binary
        std::string store;    // where hrv/NAME/ is kept: the folder of "users.txt"
    };

    // What a run measures: the pulse alone (no user), or a user's stress figure or baseline.
    static constexpr double defaultBaselineS = 120.0;
    struct Run {
        std::string user;                     // passed userNameProblem
        bool baseline = false;                // a rest of baselineS that keeps the user's baseline
        double baselineS = defaultBaselineS;  // within StressLine's minBaselineS..maxBaselineS
    };

    // The stress figure of a user's run, as its last stress line and the baseline lines said.
    struct Stress {
        std::string user;      // empty: no stress figure in this run
        bool resting = false;  // the run keeps a baseline
        std::string baseline;  // "none", the date of the one used, or how the rest ended
        bool shown = false;
        std::string withheld;  // why not, when not shown
        bool hasRelative = false;
        double relative = 0.0, rmssdMs = 0.0, lnRmssd = 0.0, stressIndex = 0.0, rateBpm = 0.0;
        double quality = 0.0, timeS = 0.0;
        std::size_t intervals = 0;
        std::string session;  // the stem of the session's files, once named
    };
    struct StressPoint {
        uint64_t seq;
        double timeS;
        bool shown;
        double relative;  // NaN without a baseline or when withheld
        double rmssdMs;   // NaN when withheld
        double quality;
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
        std::string problem;  // how pulsemeter ended, when it ended by itself and not as asked
        Stress stress;
    };

    static constexpr std::size_t keptSamples = 2400;  // a minute at 40 a second
    static constexpr std::size_t keptBeats = 600;
    static constexpr std::size_t keptStressPoints = 1440;  // two hours at one each 5 s

    explicit PulseMonitor(Settings settings);
    PulseMonitor(const PulseMonitor &) = delete;
    PulseMonitor &operator=(const PulseMonitor &) = delete;
    ~PulseMonitor();

    Answer start();  // the pulse alone
    Answer start(const Run &run);
    Answer stop();
    bool running() const;
    Status status() const;
    std::vector<Sample> samplesAfter(uint64_t seq, std::size_t max) const;
    std::vector<Beat> beatsAfter(uint64_t seq, std::size_t max) const;
    std::vector<StressPoint> stressAfter(uint64_t seq, std::size_t max) const;
    std::string beatsCsvPath() const { return settings.folder + "/beats.csv"; }
    // The last stress session's CSV and RR files; empty before a session has named them.
    std::string stressCsvPath() const { return stressFile(".csv"); }
    std::string stressRrPath() const { return stressFile("-rr.txt"); }

    // Takes one line of pulsemeter's standard output.
    void take(const std::string &line);

private:
    void onEnd();
    void takeStress(const protocol::StressLine &line);
    std::string stressFile(const char *ending) const;

    Settings settings;
    mutable std::mutex mutex;  // everything below but the child
    Status state;
    std::deque<Sample> samples;
    std::deque<Beat> beatList;
    std::deque<StressPoint> stressPoints;
    uint64_t nextSeq = 1;
    std::unique_ptr<ChildProgram> child;  // touched by the operations only, which run one at a time
};
