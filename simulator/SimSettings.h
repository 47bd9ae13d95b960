#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// What LUMIRO_SIM asks of the simulated sensor: comma-separated key=value settings.
// A plain value with no '=' (for example "1") means the defaults; one that holds a separator,
// a blank or starts with a key is a mistyped setting and refused.
struct SimSettings {
    double lux = 1000.0;     // steady light on the sensor, lux
    double bpm = 72.0;       // pulse rate of the synthetic fingertip
    double hrv = 0.0;        // its beat-to-beat variability, RMSSD in ms; 0: every beat alike
    double stressAt = -1.0;  // s; from then on the rate rises 15 bpm and the RMSSD halves (< 0: never)
    double stressFor = 0.0;  // s, how long that lasts; 0: to the end
    double depth = 0.02;     // fraction of the light the pulse takes away at its peak
    double white = 1.2;      // white count per ambient-light count
    double noise = 0.0;      // standard deviation of the ambient-light count, counts
    uint64_t seed = 1;       // of the count noise
    std::string trace;       // file of lux values replayed in place of the synthetic pulse
    double rate = 125.0;     // samples per second of the trace
    double clock = 1.0;      // the chip's conversion period against nominal (its own oscillator)
    double wander = 0.0;     // how far that ratio swings either way, slowly, as with temperature
    double bus = 0.0;        // I2C clock in Hz, each transfer taking its bit-times; 0: no time at all
    bool failSetup = false;
    bool failRead = false;
    bool failWrite = false;
    // When the read and write faults hold, as with a loose wire: from failAfter on, for
    // failFor (for ever when it is not given). Each is either seconds since set-up ("2.5s") or
    // a count of the device's bus transfers ("400").
    struct FaultSpan {
        double amount = 0.0;
        bool inSeconds = false;
    };
    FaultSpan failAfter;
    bool failEnds = false;
    FaultSpan failFor;

    // Throws std::invalid_argument with a message naming the offending setting.
    static SimSettings parse(const std::string &text);
};
