#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "sensor/VemlSensor.h"

// The VEML6030 set up for a fingertip: the shortest integration time that
// gives enough counts for the pulse to show, raising the gain before the time.
// 25 ms (40 samples/s) or 50 ms (20 samples/s); never the slow times auto-ranging
// picks in dim light, which cannot follow a pulse.
// Holds the sensor, which owns its bus descriptor: move-only, closed when the sensor goes.
class FingertipSensor {
public:
    // Opens the sensor and powers it on with power saving off. The "W" line of each register
    // write goes to trace (nullptr: none); the driver's reports go to standard error.
    explicit FingertipSensor(std::ostream *trace);

    // False when the bus could not be opened or the chip did not answer (setUpFault() says which).
    explicit operator bool() const { return static_cast<bool>(sensor); }
    const std::string &setUpFault() const { return sensor.setUpFault(); }

    // Run in the sampling tick: no allocation, no output.
    uint16_t getALS() { return sensor.getALS(); }
    bool lastReadFailed() const { return sensor.lastReadFailed(); }

    float resolution = 0.0f;  // lux per count

    static constexpr uint8_t address = veml::ADDRESS;
    // A 2 % pulse on 2,000 counts swings 40 counts, well clear of the count steps,
    // and the gain steps leave at least 8 times headroom below saturation.
    static constexpr uint16_t enoughCounts = 2000;

    struct Setting {
        unsigned integrationMs = 25;
        float gain = 0.125f;
        uint16_t count = 0;  // the reading that settled it
        long periodNs() const { return static_cast<long>(integrationMs) * 1000000L; }
        double sampleRate() const { return 1000.0 / integrationMs; }
    };

    // Tries the settings from the least sensitive on, each after one whole
    // conversion, and keeps the first with enough counts (else the most sensitive).
    Setting setUpForFingertip();

private:
    VemlSensor sensor;
};
