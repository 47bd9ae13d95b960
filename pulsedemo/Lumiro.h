#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "bandpass/Iir.h"
#include "sensor/VemlDriver.h"
#include "tickio/FileDescriptor.h"
#include "tickio/LineBuilder.h"
#include "timer/CppTimer.h"

// Each program's Lumiro class lives in its program's namespace: the two differ (members, base
// classes), and the driver's template code instantiated for each must never be merged.
namespace pulsedemo {

// The pulse demo's sensor object: at once the VEML6030 driver, the periodic timer that samples
// it, and the pulse detector. Pinned, as the timer holds its address.
class Lumiro : public CppTimer, public VemlDriver<Lumiro> {
public:
    using BandPass = Iir::Butterworth::BandPass<4, Iir::DirectFormI>;

    // One tick every 10 µs: the rate the band-pass is designed for and the beat rate assumes.
    static constexpr long tickPeriodNs = 10000;
    static constexpr double sampleRate = 100000.0;  // Hz
    static constexpr double centerFrequency = 5.0;  // Hz
    static constexpr double widthFrequency = 4.5;   // Hz
    static constexpr int lowestBpm = 50;
    static constexpr int highestBpm = 170;

    // A whole output line built on the stack, for a single write(2): two counts, blanks and
    // a %g lux value fit with room to spare.
    using Line = LineBuilder<48>;

    Lumiro();
    ~Lumiro() override;

    // Empties "white.txt", designs the filters, opens the sensor and writes its configuration.
    void initVEML(uint8_t address);
    void initFilter();
    void initbpm();
    float AutoRange() { return autoRange(); }

    void timerEvent() override;
    // The beat step: reads alsLux and tickPeriods, may print "BPM: ".
    void bpm();

    static Line tickLine(uint16_t als, uint16_t white, float whiteLux);
    static Line whiteLine(uint16_t white);
    static Line bpmLine(int bpm);

    uint16_t als = 0;
    uint16_t white = 0;
    std::ofstream whiteFile;
    BandPass bandPass;  // ambient-light channel
    float resolution = 0.0f;
    float alsLux = 0.0f;
    float beatThreshold = 0.0f;
    float whiteLux = 0.0f;
    float tickCount = 0.0f;
    int fd = -1;
    int newBpm = 0;
    int lastBpm = 0;

    // Each channel has its own filter: a shared one would mix their histories and run at
    // twice its design rate.
    BandPass whiteBandPass;
    // Timer periods the current tick stands for (1 plus the expiries dropped before it), so
    // that tickCount counts 10 µs periods even when ticks run late.
    int tickPeriods = 1;
    // The tick appends to "white.txt" through this descriptor rather than through whiteFile:
    // a stream may allocate and is not safe to use from a signal handler, write(2) is.
    FileDescriptor whiteTxt;
};

}  // namespace pulsedemo
