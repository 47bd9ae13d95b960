#pragma once

#include <cstdint>
#include <string>

#include "sensor/VemlSensor.h"

// Each program's Lumiro class lives in its program's namespace: the two differ.
namespace stressmon {

// The stress monitor's VEML6030: the shared sensor, opened by init. Nothing here runs
// auto-ranging on its own; the chip keeps the configuration init wrote (100 ms, gain 1,
// powered on).
class Lumiro {
public:
    Lumiro() = default;
    Lumiro(const Lumiro &) = delete;
    Lumiro &operator=(const Lumiro &) = delete;

    // Opens the chip at the 7-bit address and writes 0 to its configuration register. The
    // register trace and the sensor's reports go to standard output, among the tick lines.
    void init(uint8_t address);

    // Empty when init reached the chip; else why not, for standard error.
    const std::string &setUpFault() const { return sensor.setUpFault(); }
    void powerSaving(uint16_t value) { sensor.powerSaving(value); }
    // Run in a tick: no allocation, no output.
    uint16_t getALS() { return sensor.getALS(); }
    uint16_t getWhite() { return sensor.getWhite(); }

    uint16_t als = 0;    // latest ambient-light sample, raw, then filtered by the tick
    uint16_t white = 0;  // latest white-channel sample, raw, then filtered by the tick
    float resolution = 0.0f;

private:
    VemlSensor sensor;  // no bus until init
};

}  // namespace stressmon
