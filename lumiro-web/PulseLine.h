#pragma once

#include <string>

// One line of pulsemeter's standard output, read by its leading words:
//   sample T COUNT
//   beat T ibi MS bpm N
//   hrv sdnn MS rmssd MS beats K
//   no finger
//   no pulse
// Other fields are passed over, so a line that gains fields still reads. Anything else is `other`.
struct PulseLine {
    enum class Kind { sample, beat, hrv, noFinger, noPulse, other };

    Kind kind = Kind::other;
    double timeS = 0.0;   // sample, beat
    double count = 0.0;   // sample
    double ibiMs = 0.0;   // beat
    double bpm = 0.0;     // beat
    double sdnnMs = 0.0;  // hrv
    double rmssdMs = 0.0;
    double beats = 0.0;

    static PulseLine parse(const std::string &line);
};
