#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "stress/StressWindow.h"

// A user's figures at rest, kept in a file of their own ("hrv/NAME/baseline.txt"), and the
// 0-100 figure of a window against them.
//
// relative = 50 + 50 * tanh(z / 3),  z = (z_ln + z_rate) / 2,
//   z_ln   = (baseline mean ln RMSSD - window ln RMSSD) / s_ln,
//   z_rate = (window rate - baseline mean rate) / s_rate,
// where each spread s is the baseline's own spread between its windows, but never less than
// the window-to-window spread of a person at rest (lnRmssdSpreadFloor, rateSpreadFloor): a
// baseline of a minute or two sees too few windows to measure it. Lower vagal activity (ln
// RMSSD down) and a faster heart both raise the figure; 50 is the user's rest, 0 and 100 are
// approached, never reached. tanh keeps the change near linear within a spread or two of rest
// (about 16 points per spread, so the minute-to-minute wobble of a steady heart stays within a
// few points) and bounded beyond: a heart 15 bpm faster with half its RMSSD reads about 90.
struct Baseline {
    // Within-person spread of ultra-short resting ln RMSSD and heart rate between recordings.
    static constexpr double lnRmssdSpreadFloor = 0.25;
    static constexpr double rateSpreadFloor = 4.0;  // bpm
    // Readings a baseline needs: 25 s of shown figures beyond its first full window.
    static constexpr std::size_t minWindows = 6;

    std::string user;
    std::string date;           // ISO 8601, UTC, when the rest began
    double seconds = 0.0;       // length of the rest
    std::size_t intervals = 0;  // normal intervals in it
    double quality = 0.0;       // mean of its readings' quality
    std::size_t windows = 0;    // readings shown
    double lnRmssdMean = 0.0, lnRmssdSpread = 0.0;
    double rateMean = 0.0, rateSpread = 0.0;  // bpm
    double rmssdMs = 0.0;                     // exp of the mean ln RMSSD
    double sdnnMs = 0.0;                      // mean over the windows
    double stressIndex = 0.0;                 // mean over the windows

    // The 0-100 figure of a window's figures.
    double relative(const NnFigures &window) const;

    // The file's text: one "key value" line each, a comment first.
    std::string format() const;
    // Reads a file's text back; empty with the reason in *problem when it is not a baseline.
    static std::optional<Baseline> parse(const std::string &text, std::string *problem);
};

// Gathers the readings of a rest into a baseline.
class BaselineBuilder {
public:
    void add(const StressWindow::Reading &reading);
    // Every normal interval of the rest, whether or not its window was shown.
    void interval() { ++intervals; }
    std::size_t windows() const { return shown; }
    // The baseline, once enough readings were shown; empty before.
    std::optional<Baseline> result(const std::string &user, const std::string &date, double seconds) const;

private:
    std::size_t shown = 0;
    std::size_t intervals = 0;
    double lnSum = 0.0, lnSquares = 0.0;
    double rateSum = 0.0, rateSquares = 0.0;
    double sdnnSum = 0.0, siSum = 0.0, qualitySum = 0.0;
};
