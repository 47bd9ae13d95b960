#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "GaussNoise.h"
#include "LightSource.h"
#include "SimSettings.h"

// The VEML6030 as the driver sees it over the bus: seven 16-bit registers, conversions that
// integrate the light over the integration time and publish the count when the window ends.
// Time is given by the caller in nanoseconds on one clock; the light source gets it as seconds
// since the set-up time.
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

    // Register layout (datasheet names).
    static constexpr int ALS_CONF = 0, ALS_WH = 1, ALS_WL = 2, POWER_SAVING = 3, ALS = 4, WHITE = 5,
                         ALS_INT = 6;
    static constexpr uint16_t CONF_SD = 0x0001;      // shut down
    static constexpr uint16_t CONF_INT_EN = 0x0002;  // threshold interrupt enabled
    static constexpr int CONF_IT_SHIFT = 6;          // bits 6..9
    static constexpr int CONF_GAIN_SHIFT = 11;       // bits 11..12
    static constexpr uint16_t PSM_EN = 0x0001;
    static constexpr int PSM_SHIFT = 1;                                   // bits 1..2: mode 1..4
    static constexpr uint16_t INT_TH_HIGH = 0x4000, INT_TH_LOW = 0x8000;  // status bits 14 and 15
    static constexpr uint16_t POWER_UP_CONF = CONF_SD;                    // the chip wakes up shut down

    // Decoded fields of a configuration word; unknown integration-time codes act as 100 ms.
    static int integrationMs(uint16_t conf);
    static double gain(uint16_t conf);
    // Extra wait between conversions in power-saving mode, ms (0 when it is off).
    static int powerSavingWaitMs(uint16_t psm);

private:
    void catchUp(int64_t nowNs);
    void convert(int64_t startNs, int integrationMillis);
    void restart(int64_t nowNs);
    bool measuring() const { return (conf & CONF_SD) == 0; }

    std::unique_ptr<LightSource> light;
    GaussNoise noise;
    double noiseSigma;
    double whitePerCount;
    int64_t setupNs;

    // Guarded by busy; a reader that finds it taken answers from the published counts.
    std::atomic<bool> busy{false};
    uint16_t conf = POWER_UP_CONF;
    uint16_t thresholdHigh = 0, thresholdLow = 0, psm = 0, interrupt = 0;
    int64_t cycleStartNs;
    uint64_t conversionsDone = 0;

    std::atomic<uint16_t> alsCount{0};
    std::atomic<uint16_t> whiteCount{0};
};
