#include "pulsemeter/FingertipSensor.h"

#include <iostream>

#include "timer/MonotonicClock.h"

namespace {

struct Candidate {
    unsigned ms;
    float gain;
};
// Search order: gain first at the fastest time, then the next time at full gain.
constexpr Candidate candidates[] = {{25, 0.125f}, {25, 0.25f}, {25, 1.0f}, {25, 2.0f}, {50, 2.0f}};

// A changed setting restarts the conversion: one whole integration plus the
// chip's few milliseconds of start-up, with a quarter to spare for its clock.
int64_t settleNs(unsigned ms) {
    return static_cast<int64_t>(ms) * 1250000LL + 4000000LL;
}

}  // namespace

FingertipSensor::FingertipSensor(std::ostream *trace) : sensor(address, trace, std::cerr) {
    if (!sensor.hasBus()) return;
    // Powered on: 100 ms at gain 1. A chip that does not answer is told once, by setUpFault().
    sensor.writeFirstConfiguration(false);
    if (!sensor.setUpFault().empty()) return;
    sensor.powerSaving(0);
}

FingertipSensor::Setting FingertipSensor::setUpForFingertip() {
    Setting chosen;
    bool first = true;
    for (const Candidate &c : candidates) {
        // Only the fields that change are written (the set-up left 100 ms at gain 1).
        if (first || c.gain != chosen.gain) sensor.SetGain(VemlSensor::Gain2Bits(c.gain));
        if (first || c.ms != chosen.integrationMs) sensor.SetIntTime(VemlSensor::IntTime2Bits(c.ms));
        first = false;
        const int64_t configuredNs = monotonic::nowNs();
        monotonic::sleepUntilNs(configuredNs + settleNs(c.ms));
        chosen.integrationMs = c.ms;
        chosen.gain = c.gain;
        chosen.count = sensor.getALS();
        if (chosen.count >= enoughCounts) break;
    }
    resolution = VemlSensor::GetResolution(chosen.gain, static_cast<float>(chosen.integrationMs));
    return chosen;
}
