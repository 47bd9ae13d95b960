#pragma once

#include <optional>
#include <string>

#include "pulsemeter/PulseListener.h"
#include "stress/Baseline.h"
#include "stress/StressWindow.h"
#include "tickio/FileDescriptor.h"

// The stress figure of one user's pulse session (pulsemeter --user NAME --stress), or the rest
// that records their baseline (--baseline S). Passes every finding on to the pulse meter's own
// report unchanged and adds, every 5 s, a "stress" line on standard output and a row of the
// session's CSV file; each normal interval goes to the session's RR file. Files under
// hrv/NAME/ in the store folder (protocol/StressFiles.h), the session's named first; the lines
// are protocol/StressLine.h's. Runs in the main loop, not in a tick.
class StressSession : public PulseListener {
public:
    struct Settings {
        std::string store = ".";
        std::string user;
        double baselineS = 0.0;  // 0: a session against the baseline kept
        long long startUnix = 0;
    };

    StressSession(Settings settings, PulseListener &report, int consoleFd = 1);
    StressSession(const StressSession &) = delete;
    StressSession &operator=(const StressSession &) = delete;
    ~StressSession() override;

    // The session's files are open (a diagnostic on standard error says why not).
    bool ready() const { return csv.valid() && rr.valid(); }
    const std::optional<Baseline> &baseline() const { return kept; }

    void beat(const BeatInfo &beat) override;
    void hrv(const HrvSummary::Figures &figures) override;
    void noFinger() override;
    void noPulse() override;

    // The time of the latest conversion, seconds on the beats' clock: a reading every 5 s.
    void at(double timeS);
    // The run is over (complete: it ran its length, not stopped early): a rest keeps its
    // baseline when it ran whole and had enough trusted readings. The program's exit status: 0,
    // or 1 when a rest gave no baseline or it could not be written.
    int finish(bool complete);

private:
    void say(const std::string &line);
    void keep(int fd, const std::string &text, const char *what, bool &failed);
    bool openSessionFiles();
    void loadBaseline();

    Settings settings;
    PulseListener &report;
    int console;
    StressWindow window;
    BaselineBuilder builder;
    std::optional<Baseline> kept;
    FileDescriptor csv, rr;
    std::string csvPath, rrPath;
    bool csvFailed = false, rrFailed = false, consoleFailed = false;
    double nextReadingS = StressWindow::stepS;
};
