#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "protocol/StressLine.h"

// One line a station's programs print, read for the lab: pulsemeter's beats, hrv summaries and
// events, the stress figure, and stressmon's requests and tick lines. The line itself travels
// with the message, so the lab sees exactly what the station printed.
struct StationLine {
    enum class Kind {
        none,     // not published
        beat,     // "beat T ibi MS bpm N"
        hrv,      // "hrv sdnn MS rmssd MS beats K used U quality Q [unreliable]"
        stress,   // the stress figure's reading, or the reason it is withheld
        event,    // "no finger", "no pulse", "sensor read failed", "Username not Found"; a baseline
                  // kept or not at the end of a rest
        session,  // "left loop": stressmon took a request from its front-end; "session STEM": a
                  // stress session began
        tick,     // stressmon's "ALS   WHITE" while it records; not published, it shows recording
    };

    Kind kind = Kind::none;
    nlohmann::json fields = nlohmann::json::object();  // the line's figures, by their keys

    static StationLine read(const std::string &line);

    // The last level of the topic, "beat" for lumiro/<station>/beat; nullptr for none and tick.
    static const char *topicLevel(Kind kind);

private:
    static void readStress(const protocol::StressLine &stress, StationLine &s);
};
