#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "i2c/wiringPiI2C.h"
#include "sensor/ReadHealth.h"
#include "tickio/Diagnostic.h"
#include "tickio/FileDescriptor.h"
#include "timer/MonotonicClock.h"
#include "veml6030/Veml6030.h"

// The register operations of the Lumiro driver, written once for all three programs. Sensor
// derives from VemlDriver<Sensor> and has the members `fd` (an int it looks after, or a
// FileDescriptor that owns the bus) and `float resolution`, public or open to the driver. The
// sensor class also says, at construction, where the driver's lines go.
template <class Sensor>
class VemlDriver {
public:
    // Runs in a tick (via getALS/getWhite): one bus read, no allocation, no output.
    // length is not used: a transfer is always one 16-bit word.
    // A failed read gives 65535, as the bus's -1 cut to 16 bits; lastReadFailed() tells it
    // from a saturated count.
    void readVEML(uint8_t command, uint8_t *buffer, int /*length*/) {
        const int answer = wiringPiI2CReadReg16(bus(), command);
        readFailed = answer < 0;
        // Only once the bus is open: a set-up that failed has said so already.
        if (bus() >= 0) readHealth.record(answer >= 0);
        const auto value = static_cast<uint16_t>(answer);
        buffer[0] = static_cast<uint8_t>(value & 0xFF);
        buffer[1] = static_cast<uint8_t>(value >> 8);
    }

    // Traces the write before the transfer, so the line appears whether or not it succeeds.
    // length is not used: buffer holds the command code, then the value low byte first.
    void writeVEML(uint8_t *buffer, int /*length*/) { static_cast<void>(traceAndWrite(buffer, true)); }

    // Async-signal-safe: whether the latest register read failed on the bus.
    bool lastReadFailed() const { return readFailed; }

    // Empty when the set-up reached the chip. Otherwise one line for standard error, without
    // its line end: the bus and address, which call failed and why, and what to check.
    const std::string &setUpFault() const { return fault; }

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

    // Integration time in ms (25..800) to its code in the configuration word.
    static uint16_t IntTime2Bits(uint32_t ms) {
        const uint32_t q = ms / 100;
        uint32_t log2q = 0;
        for (uint32_t v = q; v > 1; v >>= 1) ++log2q;
        const auto low = static_cast<uint8_t>(log2q);
        const auto high = static_cast<uint8_t>((ms % 100) / 25 + (2 * (ms % 50)) / 25);
        return static_cast<uint16_t>(((high * 4) | low) * 64);
    }

    // Gain factor to its code in the configuration word; an unknown gain gives that of 1/8.
    static uint16_t Gain2Bits(float gain) {
        for (const auto &entry : veml::gains) {
            if (gain == entry.factor) return entry.code;
        }
        return veml::GAIN_1_8;
    }

    // Lux per count, worked out in double and given as float.
    static float GetResolution(float gain, float ms) {
        return static_cast<float>(veml::luxPerCount(gain, ms));
    }

protected:
    // trace takes the "W" line of every register write (nullptr: none); report takes the
    // driver's "set up failed" and "error writing".
    VemlDriver(std::ostream *trace, std::ostream &report) : traceTo(trace), reportTo(&report) {}
    ~VemlDriver() = default;

    // Opens the bus and writes 0 to the configuration register; setUpFault() then tells
    // whether that reached the chip.
    void setUpDevice(uint8_t address) {
        fault.clear();
        self().fd = wiringPiI2CSetup(address);
        if (self().fd < 0) {
            const int reason = errno;
            *reportTo << "set up failed" << std::endl;
            noteFault(address, lumiroI2CFailedCall(), reason);
        }
        writeFirstConfiguration(address, true);
    }

    // After wiringPiI2CSetup gave no descriptor: notes why, from errno as it left it.
    void noteNoBus(uint8_t address) { noteFault(address, lumiroI2CFailedCall(), errno); }

    // Writes 0 to the configuration register (powered on, 100 ms, gain 1), the first word the
    // chip must acknowledge: when it does not, setUpFault() says so. report: whether a failure
    // is also reported as "error writing", as every failed write is.
    void writeFirstConfiguration(uint8_t address, bool report) {
        uint8_t buffer[3] = {veml::ALS_CONF, 0, 0};
        const int reason = traceAndWrite(buffer, report);
        if (reason != 0 && fault.empty()) noteFault(address, "no answer to the first write", reason);
    }

    // Picks integration time and gain from one reading in the least sensitive configuration.
    float autoRange() {
        SetIntTime(veml::IT_25MS);
        SetGain(veml::GAIN_1_8);
        PowerOn();
        settle();
        const uint16_t reading = getALS();
        self().resolution = GetResolution(0.125f, 25.0f);
        const float lux = self().resolution * static_cast<float>(reading);

        static constexpr float times[] = {25.0f, 50.0f, 100.0f, 200.0f, 400.0f, 800.0f};
        uint32_t bound = topBound;
        uint32_t ms = 25;
        float gain = 0.125f;
        if (lux < darkLux) {
            ms = 800;
            gain = 2.0f;
        } else {
            // The first window [bound/2, bound) holding lux gives the time; the bound is
            // then kept for the gain choice, else it ends halved six times (1888).
            for (float t : times) {
                if (lux < static_cast<float>(bound) && lux >= static_cast<float>(bound) / 2.0f) {
                    ms = static_cast<uint32_t>(t);
                    break;
                }
                bound = (bound + 1) / 2;
            }
            const double luxD = lux;
            const double b = bound;
            if (luxD < b * 0.0625) {
                gain = 2.0f;
            } else {
                static constexpr float pairs[][2] = {{0.125f, 0.25f}, {0.25f, 1.0f}};
                for (const auto &pair : pairs) {
                    if (luxD < b * 0.125 / pair[0] && luxD >= b * 0.125 / pair[1]) {
                        gain = pair[0];
                        break;
                    }
                }
            }
        }
        const uint16_t gainCode = Gain2Bits(gain);
        const uint16_t timeCode = IntTime2Bits(ms);
        self().resolution = GetResolution(gain, static_cast<float>(ms));
        SetGain(gainCode);
        SetIntTime(timeCode);
        return self().resolution;
    }

private:
    // A fresh configuration has a count only after one whole integration; the chip also asks a
    // few ms after leaving shutdown. 25 ms integration plus 4 ms margin.
    static constexpr int64_t autoRangeSettleNs = 29LL * 1000 * 1000;
    static constexpr float darkLux = 236.0f;
    static constexpr uint32_t topBound = 120796;  // lux; 65535 counts at 1.8432 lux is just below

    std::ostream *traceTo;
    std::ostream *reportTo;
    std::string fault;        // what kept the set-up from the chip; empty when it answered
    bool readFailed = false;  // the latest read; written and read by whoever reads the chip
    ReadHealth readHealth;    // notes a failing bus on standard error, once a spell

    Sensor &self() { return static_cast<Sensor &>(*this); }

    static int descriptor(int fd) { return fd; }
    static int descriptor(const FileDescriptor &fd) { return fd.get(); }
    // Runs in a tick: the sensor's bus descriptor, however it keeps it.
    int bus() { return descriptor(self().fd); }

    // The trace line, then the transfer; on failure "error writing" when report is true.
    // 0, or errno of the failure.
    int traceAndWrite(const uint8_t *buffer, bool report) {
        const uint16_t value = static_cast<uint16_t>(buffer[1] | (buffer[2] << 8));
        if (traceTo != nullptr) {
            *traceTo << "W       " << static_cast<unsigned>(buffer[0]) << "           " << value << std::endl;
        }
        errno = 0;
        if (wiringPiI2CWriteReg16(bus(), buffer[0], value) >= 0) return 0;
        const int reason = errno != 0 ? errno : EIO;
        if (report) *reportTo << "error writing" << std::endl;
        return reason;
    }

    void noteFault(uint8_t address, const char *call, int reason) {
        char where[64];
        std::snprintf(where, sizeof where, "no sensor at 0x%02x on ", static_cast<unsigned>(address));
        const char *why = diagnostic::errorText(reason);
        fault = std::string(where) + lumiroI2CBusName() + ": " + call + ": " +
                (why != nullptr ? why : "error " + std::to_string(reason)) + "; " + lumiroI2CFaultAdvice();
    }

    void writeRegister(uint8_t command, uint16_t value) {
        uint8_t buffer[3] = {command, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
        writeVEML(buffer, 3);
    }

    uint16_t readRegister(uint8_t command) {
        uint8_t buffer[2] = {0, 0};
        readVEML(command, buffer, 2);
        return static_cast<uint16_t>(buffer[0] + 256 * buffer[1]);
    }

    // One read-modify-write of the configuration register; no copy of it is kept.
    void changeConfig(uint16_t clear, uint16_t set) {
        const uint16_t value = static_cast<uint16_t>((readRegister(veml::ALS_CONF) & ~clear) | set);
        writeRegister(veml::ALS_CONF, value);
    }

    // Waits for the first conversion of the start configuration; a tick's signal may cut the
    // sleep short, so it sleeps to a point on the clock.
    static void settle() { monotonic::sleepUntilNs(monotonic::nowNs() + autoRangeSettleNs); }
};
