#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "stress/Baseline.h"
#include "stress/StressWindow.h"

// One reading of the stress figure as the pulse meter prints it and lumiro-web reads it:
//   stress T rmssd MS ln_rmssd X sdnn MS si X sqrt_si X rate BPM relative N|none quality Q intervals N
//   stress T withheld REASON
// and the same as a row of the session's CSV file (withheld rows keep quality and intervals).
struct StressLine {
    static constexpr const char *csvHeader =
        "time_s,window_s,rmssd_ms,ln_rmssd,sdnn_ms,si,sqrt_si,rate_bpm,relative,quality,intervals,withheld";

    double timeS = 0.0;
    std::string withheld;  // empty: the figures are shown
    double rmssdMs = 0.0, lnRmssd = 0.0, sdnnMs = 0.0, stressIndex = 0.0, sqrtStressIndex = 0.0;
    double rateBpm = 0.0;
    bool hasRelative = false;  // false: no baseline yet
    double relative = 0.0;
    double quality = 0.0;
    std::size_t intervals = 0;

    // The reading of the window at timeS, against the baseline when there is one.
    static StressLine of(double timeS, const StressWindow::Reading &reading, const Baseline *baseline);

    std::string format() const;  // with its line end
    std::string csvRow() const;  // with its line end
    // A console line back; empty when it is not a stress line.
    static std::optional<StressLine> parse(const std::string &line);
};
