/*
 * Passes each operation to StressProtocol or PulseMonitor under one mutex, so checking who has the
 * sensor and starting a program are one step. Configuring and starting a session ask
 * freeForStress() first and hand its refusal on while a pulse runs. startPulse() shuts an idle
 * stressmon down before it starts the pulse. Recording and ending need no such check, as
 * StressProtocol refuses them without a session.
 */
#include "lumiro-web/FrontEnd.h"

namespace {

StressProtocol::Settings stressSettings(const FrontEnd::Settings &s) {
    StressProtocol::Settings out;
    out.folder = s.folder;
    out.program = s.stressmon;
    out.coefficients = s.coefficients;
    return out;
}

}  // namespace

// With the folder "/w", pulsemeter works in "/w/pulse" but its store is "/w" itself.
FrontEnd::FrontEnd(const Settings &settings)
    : stressProtocol(stressSettings(settings)),
      pulseMonitor({settings.folder + "/pulse", settings.pulsemeter, settings.folder}) {}

Answer FrontEnd::freeForStress() {
    if (pulseMonitor.running()) {
        return Answer::refuse(Answer::Kind::conflict, "the live pulse has the sensor; stop it first");
    }
    return Answer::ok();
}

Answer FrontEnd::configure(const std::string &name, double restS, double runS) {
    std::lock_guard<std::mutex> lock(operations);
    Answer free = freeForStress();
    return free.done() ? stressProtocol.configure(name, restS, runS) : free;
}

Answer FrontEnd::startSession(const std::string &name) {
    std::lock_guard<std::mutex> lock(operations);
    Answer free = freeForStress();
    return free.done() ? stressProtocol.startSession(name) : free;
}

Answer FrontEnd::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(operations);
    return stressProtocol.setRecording(on);
}

Answer FrontEnd::endSession() {
    std::lock_guard<std::mutex> lock(operations);
    return stressProtocol.endSession();
}

Answer FrontEnd::startPulse(const PulseMonitor::Run &run) {
    std::lock_guard<std::mutex> lock(operations);
    // Asked before shutDown(), so a repeated start leaves both programs alone.
    if (pulseMonitor.running()) return Answer::ok("the pulse meter runs");
    // An idle stressmon gives the sensor up; a running request keeps it.
    Answer stopped = stressProtocol.shutDown();
    if (!stopped.done()) return stopped;
    return pulseMonitor.start(run);
}

Answer FrontEnd::stopPulse() {
    std::lock_guard<std::mutex> lock(operations);
    return pulseMonitor.stop();
}
