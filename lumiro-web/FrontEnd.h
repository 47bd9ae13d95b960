#pragma once

#include <mutex>
#include <string>

#include "lumiro-web/Answer.h"
#include "lumiro-web/PulseMonitor.h"
#include "lumiro-web/StressProtocol.h"

// The sensor has one owner: stressmon for stress sessions or pulsemeter for the live pulse
// (and a user's stress figure, which is a pulse session of pulsemeter under their name), never
// both. The front-end's operations run one at a time and keep it so. Knows nothing of
// HTTP.
class FrontEnd {
public:
    struct Settings {
        std::string folder;  // the working folder; pulsemeter works in its "pulse" folder
        std::string stressmon, pulsemeter, coefficients;
    };

    explicit FrontEnd(const Settings &settings);

    Answer configure(const std::string &name, double restS, double runS);
    Answer startSession(const std::string &name);
    Answer setRecording(bool on);
    Answer endSession();
    // The live pulse; for a user, with their stress figure or the rest that keeps their baseline.
    Answer startPulse(const PulseMonitor::Run &run = {});
    Answer stopPulse();

    StressProtocol &stress() { return stressProtocol; }
    PulseMonitor &pulse() { return pulseMonitor; }

private:
    Answer freeForStress();

    std::mutex operations;
    StressProtocol stressProtocol;
    PulseMonitor pulseMonitor;
};
