#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "sensor/ReadHealth.h"
#include "tickio/FileDescriptor.h"
#include "veml6030/Veml6030.h"

// The VEML6030 on its bus: the register operations of every program, written once. Owns its
// bus descriptor, opened in the constructor (the simulated chip when LUMIRO_SIM is set, the
// I2C bus otherwise) and closed when the sensor goes; move-only. Each program's sensor class
// holds one and keeps its own face (Lumiro, FingertipSensor).
class VemlSensor {
public:
    // No bus: every transfer fails. The state before a program opens its sensor.
    VemlSensor() = default;
    // Opens the bus for the chip at the 7-bit address, saying nothing: setUpFault() tells a
    // bus that could not be opened. trace takes the "W" line of every register write
    // (nullptr: none); report takes "set up failed" and "error writing".
    VemlSensor(uint8_t address, std::ostream *trace, std::ostream &report);
    VemlSensor(VemlSensor &&) noexcept = default;
    VemlSensor &operator=(VemlSensor &&) noexcept = default;
    VemlSensor(const VemlSensor &) = delete;
    VemlSensor &operator=(const VemlSensor &) = delete;
    ~VemlSensor() = default;

    // The set-up of the pulse demo and the stress monitor: opens the bus, says "set up failed"
    // on report when it cannot, then writes the first configuration whatever came of it.
    static VemlSensor setUp(uint8_t address, std::ostream *trace, std::ostream &report);

    // True once the bus is open and the chip has answered the first configuration.
    explicit operator bool() const { return fd.valid() && fault.empty(); }
    bool hasBus() const { return fd.valid(); }
    // Runs in a tick: the bus descriptor, or -1.
    int descriptor() const { return fd.get(); }

    // Writes 0 to the configuration register (powered on, 100 ms, gain 1), the first word the
    // chip must acknowledge: when it does not, setUpFault() says so. report: whether a failure
    // is also reported as "error writing", as every failed write is.
    void writeFirstConfiguration(bool report);

    // Empty when the set-up reached the chip. Otherwise one line for standard error, without
    // its line end: the bus and address, which call failed and why, and what to check.
    const std::string &setUpFault() const { return fault; }

    // Runs in a tick (via getALS/getWhite): one bus read, no allocation, no output.
    // length is not used: a transfer is always one 16-bit word.
    // A failed read gives 65535, as the bus's -1 cut to 16 bits; lastReadFailed() tells it
    // from a saturated count.
    void readVEML(uint8_t command, uint8_t *buffer, int length);
    // Traces the write before the transfer, so the line appears whether or not it succeeds.
    // length is not used: buffer holds the command code, then the value low byte first.
    void writeVEML(uint8_t *buffer, int length);

    // Async-signal-safe: whether the latest register read failed on the bus.
    bool lastReadFailed() const { return readFailed; }

    void setALS(uint16_t value) { writeRegister(veml::ALS_CONF, value); }
    void setALS_WH(uint16_t value) { writeRegister(veml::ALS_WH, value); }
    void setALS_WL(uint16_t value) { writeRegister(veml::ALS_WL, value); }
    void powerSaving(uint16_t value) { writeRegister(veml::POWER_SAVING, value); }

    // Runs in a tick: no allocation, no output.
    uint16_t getALS() { return readRegister(veml::ALS); }
    // Runs in a tick: no allocation, no output.
    uint16_t getWhite() { return readRegister(veml::WHITE); }
    uint16_t getALS_INT() { return readRegister(veml::ALS_INT); }

    void SetIntTime(uint16_t code) { changeConfig(veml::CONF_IT_MASK, code); }
    void SetGain(uint16_t code) { changeConfig(veml::CONF_GAIN_MASK, code); }
    void Shutdown() { changeConfig(0, veml::CONF_SD); }
    void PowerOn() { changeConfig(veml::CONF_SD, 0); }

    // Picks integration time and gain from one reading in the least sensitive configuration;
    // returns the lux per count of the choice.
    float autoRange();

    // Integration time in ms (25..800) to its code in the configuration word.
    static uint16_t IntTime2Bits(uint32_t ms);
    // Gain factor to its code in the configuration word; an unknown gain gives that of 1/8.
    static uint16_t Gain2Bits(float gain);
    // Lux per count, worked out in double and given as float.
    static float GetResolution(float gain, float ms) {
        return static_cast<float>(veml::luxPerCount(gain, ms));
    }

private:
    uint8_t address = veml::ADDRESS;
    std::ostream *traceTo = nullptr;
    std::ostream *reportTo = nullptr;
    FileDescriptor fd;
    std::string fault;        // what kept the set-up from the chip; empty when it answered
    bool readFailed = false;  // the latest read; written and read by whoever reads the chip
    ReadHealth readHealth;    // notes a failing bus on standard error, once a spell

    // The trace line, then the transfer; on failure "error writing" when report is true.
    // 0, or errno of the failure.
    int traceAndWrite(const uint8_t *buffer, bool report);
    void noteFault(const char *call, int reason);
    void writeRegister(uint8_t command, uint16_t value);
    uint16_t readRegister(uint8_t command);
    // One read-modify-write of the configuration register; no copy of it is kept.
    void changeConfig(uint16_t clear, uint16_t set);
};
