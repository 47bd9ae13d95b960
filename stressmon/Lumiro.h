#pragma once

#include <cstdint>
#include <iostream>

#include "sensor/VemlDriver.h"

// Each program's Lumiro class lives in its program's namespace: the two differ (members, base
// classes), and the driver's template code instantiated for each must never be merged.
namespace stressmon {

// The stress monitor's VEML6030: the shared register operations on a plain sensor object.
// Nothing here runs auto-ranging on its own; the chip keeps the configuration init wrote
// (100 ms, gain 1, powered on).
class Lumiro : public VemlDriver<Lumiro> {
public:
    // The register trace and the driver's reports go to standard output, among the tick lines.
    Lumiro() : VemlDriver(&std::cout, std::cout) {}
    Lumiro(const Lumiro &) = delete;
    Lumiro &operator=(const Lumiro &) = delete;
    virtual ~Lumiro() = default;

    // Opens the chip at the 7-bit address and writes 0 to its configuration register.
    void init(uint8_t address);

    // Stores the lux per count of the given gain and integration time (ms) in resolution.
    void SetResolution(float gain, float integrationMs);

    // Chooses gain and integration time from one reading, as the pulse demo does at start-up.
    void AutoSet();

    uint16_t als = 0;    // latest ambient-light sample, raw, then filtered by the tick
    uint16_t white = 0;  // latest white-channel sample, raw, then filtered by the tick
    float resolution = 0.0f;
    int fd = 0;  // the bus descriptor, set by init
};

}  // namespace stressmon
