#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/pulsemeter/SteppedReplay.h"

// The meter beside published detectors on the shared recordings: the same light, through the
// simulated chip and the sampling tick the program runs (on a stepped clock), at 40 Hz, into each;
// their beats scored against the recording's reference.
namespace yardstick {

struct Recording {
    std::string name;
    std::vector<stepped::Conversion> conversions;  // as the program's meter reads them
    std::vector<double> reference;                 // beat times: the ECG's R-peaks, or a chest strap's beats
    bool strap = false;  // the reference's clock is its own: aligned to each detector's beats
    std::vector<std::pair<double, double>> gaps;  // the light's time: no pulse to see
    double seconds = 0.0;
};

struct Figures {
    double sensitivity = 0.0;  // from 15 s on, 150 ms
    double predictivity = 0.0;
    double intervalErrorMs = 0.0;  // each interval against the RR interval ending at its own R-peak
    // The same intervals as printed (the meter's ibi; a peer prints its beat times' differences):
    // what a user reads and what the hrv lines are made of.
    double ibiErrorMs = 0.0;
    double rmssdErrorMs = 0.0;  // of 10 s stretches (the meter's hrv lines) against the reference's
    double coverage = 0.0;      // beats found over beats present, from the start
    std::size_t reference = 0, matched = 0, extra = 0, rmssdLines = 0;
};

struct Row {
    std::string recording;
    Figures meter, elgendi, slopeSum;
};

// The light and the chip not quite as recorded: other fingers, probes and chips than the shared ones.
struct Change {
    double clock = 1.0;   // the chip's clock against nominal
    double noise = 1.0;   // the chip's count noise
    double lux = 1000.0;  // the steady light (the fingertip set-up picks gain and integration)
    double depth = 0.02;  // the pulse's swing as a share of the light, the drift scaled with it
    double pulse = 1.0;   // the pulse alone (the light off its 1 s average) scaled, the drift kept
    double drift = 0.0;   // a slow sway added: its amplitude as a share of the light
    double driftPeriodS = 20.0;
};
// "noise=4,lux=200,pulse=0.5,drift=0.02,driftperiod=10,depth=0.01,clock=1.05" onto change; false
// for a key it does not know or a value out of range.
bool parseChange(const std::string &text, Change &change);

// The shared recordings: BIDMC 01-04 and Welltory 01-08, the pulse at 2 % of 1,000 lux, replayed
// through the simulated chip with a count of noise and its clock at `clock` of nominal (or as
// changed; only the one named, when only is given). Traces are made in dir.
std::vector<Recording> sharedRecordings(const std::string &dir, double clock = 1.0);
std::vector<Recording> sharedRecordings(const std::string &dir, const Change &change,
                                        const std::string &only = "");
// The same recordings, their light made into conversions by sense: the trace file (125 lux values a
// second) and the seconds of it in, the meter's conversions out.
using Sense = std::function<std::vector<stepped::Conversion>(const std::string &trace, double seconds)>;
std::vector<Recording> sharedRecordings(const std::string &dir, const Sense &sense,
                                        const std::string &only = "");
Row score(const Recording &recording);
// A Markdown table, a line per recording and detector.
std::string table(const std::vector<Row> &rows);

}  // namespace yardstick
