#include "sensor/VemlSensor.h"

#include <cerrno>
#include <cstdio>

#include "i2c/wiringPiI2C.h"
#include "simulator/SimBusProvider.h"
#include "tickio/Diagnostic.h"
#include "timer/MonotonicClock.h"

namespace {

// A fresh configuration has a count only after one whole integration; the chip also asks a
// few ms after leaving shutdown. 25 ms integration plus 4 ms margin.
constexpr int64_t autoRangeSettleNs = 29LL * 1000 * 1000;
constexpr float darkLux = 236.0f;
constexpr uint32_t topBound = 120796;  // lux; 65535 counts at 1.8432 lux is just below

}  // namespace

VemlSensor::VemlSensor(uint8_t address, std::ostream *trace, std::ostream &report)
    : address(address), traceTo(trace), reportTo(&report) {
    // The bus is chosen here, at start-up: the simulated chip whenever LUMIRO_SIM asks for it.
    SimBusProvider::plugIn();
    fd.reset(wiringPiI2CSetup(address));
    if (!fd.valid()) noteFault(lumiroI2CFailedCall(), errno);
}

VemlSensor VemlSensor::setUp(uint8_t address, std::ostream *trace, std::ostream &report) {
    VemlSensor sensor(address, trace, report);
    if (!sensor.hasBus()) report << "set up failed" << std::endl;
    sensor.writeFirstConfiguration(true);
    return sensor;
}

void VemlSensor::writeFirstConfiguration(bool report) {
    uint8_t buffer[3] = {veml::ALS_CONF, 0, 0};
    const int reason = traceAndWrite(buffer, report);
    if (reason != 0 && fault.empty()) noteFault("no answer to the first write", reason);
}

void VemlSensor::readVEML(uint8_t command, uint8_t *buffer, int /*length*/) {
    const int answer = wiringPiI2CReadReg16(fd.get(), command);
    readFailed = answer < 0;
    // Only once the bus is open: a set-up that failed has said so already.
    if (fd.valid()) readHealth.record(answer >= 0);
    const auto value = static_cast<uint16_t>(answer);
    buffer[0] = static_cast<uint8_t>(value & 0xFF);
    buffer[1] = static_cast<uint8_t>(value >> 8);
}

void VemlSensor::writeVEML(uint8_t *buffer, int /*length*/) {
    static_cast<void>(traceAndWrite(buffer, true));
}

float VemlSensor::autoRange() {
    SetIntTime(veml::IT_25MS);
    SetGain(veml::GAIN_1_8);
    PowerOn();
    // Waits for the first conversion of the start configuration; a tick's signal may cut the
    // sleep short, so it sleeps to a point on the clock.
    monotonic::sleepUntilNs(monotonic::nowNs() + autoRangeSettleNs);
    const uint16_t reading = getALS();
    const float lux = GetResolution(0.125f, 25.0f) * static_cast<float>(reading);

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
    SetGain(gainCode);
    SetIntTime(timeCode);
    return GetResolution(gain, static_cast<float>(ms));
}

uint16_t VemlSensor::IntTime2Bits(uint32_t ms) {
    const uint32_t q = ms / 100;
    uint32_t log2q = 0;
    for (uint32_t v = q; v > 1; v >>= 1) ++log2q;
    const auto low = static_cast<uint8_t>(log2q);
    const auto high = static_cast<uint8_t>((ms % 100) / 25 + (2 * (ms % 50)) / 25);
    return static_cast<uint16_t>(((high * 4) | low) * 64);
}

uint16_t VemlSensor::Gain2Bits(float gain) {
    for (const auto &entry : veml::gains) {
        if (gain == entry.factor) return entry.code;
    }
    return veml::GAIN_1_8;
}

int VemlSensor::traceAndWrite(const uint8_t *buffer, bool report) {
    const uint16_t value = static_cast<uint16_t>(buffer[1] | (buffer[2] << 8));
    if (traceTo != nullptr) {
        *traceTo << "W       " << static_cast<unsigned>(buffer[0]) << "           " << value << std::endl;
    }
    errno = 0;
    if (wiringPiI2CWriteReg16(fd.get(), buffer[0], value) >= 0) return 0;
    const int reason = errno != 0 ? errno : EIO;
    if (report && reportTo != nullptr) *reportTo << "error writing" << std::endl;
    return reason;
}

void VemlSensor::noteFault(const char *call, int reason) {
    char where[64];
    std::snprintf(where, sizeof where,
                  lumiroI2CBusTaken() != 0 ? "the sensor at 0x%02x is in use on " : "no sensor at 0x%02x on ",
                  static_cast<unsigned>(address));
    const char *why = diagnostic::errorText(reason);
    fault = std::string(where) + lumiroI2CBusName() + ": " + call + ": " +
            (why != nullptr ? why : "error " + std::to_string(reason)) + "; " + lumiroI2CFaultAdvice();
}

void VemlSensor::writeRegister(uint8_t command, uint16_t value) {
    uint8_t buffer[3] = {command, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    writeVEML(buffer, 3);
}

uint16_t VemlSensor::readRegister(uint8_t command) {
    uint8_t buffer[2] = {0, 0};
    readVEML(command, buffer, 2);
    return static_cast<uint16_t>(buffer[0] + 256 * buffer[1]);
}

void VemlSensor::changeConfig(uint16_t clear, uint16_t set) {
    const uint16_t value = static_cast<uint16_t>((readRegister(veml::ALS_CONF) & ~clear) | set);
    writeRegister(veml::ALS_CONF, value);
}
