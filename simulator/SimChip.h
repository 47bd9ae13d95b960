#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "simulator/GaussNoise.h"
#include "simulator/LightSource.h"
#include "simulator/SimSettings.h"
#include "veml6030/Veml6030.h"

// The VEML6030 as the driver sees it over the bus: seven 16-bit registers, conversions that
// integrate the light over the integration time and publish the count when the window ends.
// Time is given by the caller in nanoseconds on one clock; the light source gets it as seconds
// since the set-up time. The chip paces its windows by its own oscillator: `clock` times the
// nominal length, swinging slowly by `wander` either way; a longer window gathers more counts.
//
// read() runs inside ticks: it allocates nothing and never waits. A read that interrupts another
// access of the same chip returns the last published counts, as the chip would.
class SimChip {
public:
    SimChip(const SimSettings &settings, std::unique_ptr<LightSource> light, int64_t setupNs);
    SimChip(const SimChip &) = delete;
    SimChip &operator=(const SimChip &) = delete;

    // The register value 0..65535, or -1 for a command code the chip does not have.
    int read(int reg, int64_t nowNs);
    // 0, or -1 for a command code the chip does not have (or a bus clash with a tick).
    int write(int reg, uint16_t value, int64_t nowNs);

    // Decoded fields of a configuration word; unknown integration-time codes act as 100 ms.
    static int integrationMs(uint16_t conf);
    static double gain(uint16_t conf);
    // Extra wait between conversions in power-saving mode, ms (0 when it is off).
    static int powerSavingWaitMs(uint16_t psm);

private:
    void catchUp(int64_t nowNs);
    void convert(int64_t startNs, int64_t lengthNs, int integrationMillis);
    int64_t paced(int64_t nominalNs, int64_t startNs) const;
    void restart(int64_t nowNs);
    bool measuring() const { return (conf & veml::CONF_SD) == 0; }

    std::unique_ptr<LightSource> light;
    GaussNoise noise;
    double noiseSigma;
    double whitePerCount;
    int64_t setupNs;
    double clockRatio;
    double wander;

    // Guarded by busy; a reader that finds it taken answers from the published counts.
    std::atomic<bool> busy{false};
    uint16_t conf = veml::POWER_UP_CONF;
    uint16_t thresholdHigh = 0, thresholdLow = 0, psm = 0, interrupt = 0;
    int64_t windowStartNs;  // of the window in progress

    std::atomic<uint16_t> alsCount{0};
    std::atomic<uint16_t> whiteCount{0};
};
