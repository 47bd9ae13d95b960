#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bandpass/Iir.h"
#include "sensor/VemlSensor.h"
#include "tickio/FileDescriptor.h"
#include "tickio/LineBuilder.h"
#include "timer/CppTimer.h"

// Each program's Lumiro class lives in its program's namespace: the two differ.
namespace pulsedemo {

// The pulse demo's sensor object: the periodic timer that samples the VEML6030 it holds, and
// the pulse detector. Pinned, as the timer holds its address.
class Lumiro : public CppTimer {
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
    // Chooses gain and integration time from one reading; keeps and returns the lux per count.
    float AutoRange() { return resolution = sensor.autoRange(); }

    // The sensor's operations the demo uses; the register trace and the sensor's reports go to
    // standard output, among the demo's lines.
    const std::string &setUpFault() const { return sensor.setUpFault(); }
    void powerSaving(uint16_t value) { sensor.powerSaving(value); }
    // Run in a tick: no allocation, no output.
    uint16_t getALS() { return sensor.getALS(); }
    uint16_t getWhite() { return sensor.getWhite(); }
    static float GetResolution(float gain, float ms) { return VemlSensor::GetResolution(gain, ms); }

    void timerEvent() override;
    // The beat step: reads alsLux and tickPeriods, may print "BPM: ".
    void bpm();

    static Line tickLine(uint16_t als, uint16_t white, float whiteLux);
    static Line whiteLine(uint16_t white);
    static Line bpmLine(int bpm);

    uint16_t als = 0;
    uint16_t white = 0;
    BandPass bandPass;  // ambient-light channel
    float resolution = 0.0f;
    float alsLux = 0.0f;
    float beatThreshold = 0.0f;
    float whiteLux = 0.0f;
    float tickCount = 0.0f;
    int newBpm = 0;
    int lastBpm = 0;

    // Each channel has its own filter: a shared one would mix their histories and run at
    // twice its design rate.
    BandPass whiteBandPass;
    // Timer periods the current tick stands for (1 plus the expiries dropped before it), so
    // that tickCount counts 10 µs periods even when ticks run late.
    int tickPeriods = 1;
    // The tick appends to "white.txt" through this descriptor rather than through a stream:
    // a stream may allocate and is not safe to use from a signal handler, write(2) is.
    FileDescriptor whiteTxt;

private:
    VemlSensor sensor;  // no bus until initVEML
};

}  // namespace pulsedemo
