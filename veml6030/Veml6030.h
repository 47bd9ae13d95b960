#pragma once

#include <cstdint>

// The VEML6030's datasheet facts, for the driver that speaks to the chip and the simulator that
// plays it: the bus address, the register map and its bit fields, the gain and integration-time
// codes, the lux per count, and the 16-bit range of a count.
namespace veml {

constexpr uint8_t ADDRESS = 0x48;  // 7-bit I2C address with the ADDR pin low

// Registers, one 16-bit word each, sent low byte first.
constexpr uint8_t ALS_CONF = 0;  // configuration
constexpr uint8_t ALS_WH = 1;    // high threshold
constexpr uint8_t ALS_WL = 2;    // low threshold
constexpr uint8_t POWER_SAVING = 3;
constexpr uint8_t ALS = 4;      // ambient-light count
constexpr uint8_t WHITE = 5;    // white-channel count
constexpr uint8_t ALS_INT = 6;  // interrupt status
constexpr uint8_t REGISTER_COUNT = 7;

// ALS_CONF fields.
constexpr uint16_t CONF_SD = 0x0001;         // bit 0: shut down
constexpr uint16_t CONF_INT_EN = 0x0002;     // bit 1: threshold interrupt enabled
constexpr uint16_t CONF_IT_MASK = 0x03C0;    // bits 6..9: integration time
constexpr uint16_t CONF_GAIN_MASK = 0x1800;  // bits 11..12: gain
constexpr uint16_t POWER_UP_CONF = CONF_SD;  // the chip wakes up shut down

// Integration-time codes, in place in ALS_CONF.
constexpr uint16_t IT_25MS = 0x0300;
constexpr uint16_t IT_50MS = 0x0200;
constexpr uint16_t IT_100MS = 0x0000;
constexpr uint16_t IT_200MS = 0x0040;
constexpr uint16_t IT_400MS = 0x0080;
constexpr uint16_t IT_800MS = 0x00C0;

// Gain codes, in place in ALS_CONF.
constexpr uint16_t GAIN_1 = 0x0000;
constexpr uint16_t GAIN_2 = 0x0800;
constexpr uint16_t GAIN_1_8 = 0x1000;
constexpr uint16_t GAIN_1_4 = 0x1800;

struct IntegrationTime {
    uint16_t ms;
    uint16_t code;
};
constexpr IntegrationTime integrationTimes[] = {{25, IT_25MS},   {50, IT_50MS},   {100, IT_100MS},
                                                {200, IT_200MS}, {400, IT_400MS}, {800, IT_800MS}};

struct Gain {
    float factor;
    uint16_t code;
};
constexpr Gain gains[] = {{0.125f, GAIN_1_8}, {0.25f, GAIN_1_4}, {1.0f, GAIN_1}, {2.0f, GAIN_2}};

// POWER_SAVING fields: enable, and the mode 1..4 that adds 500 ms << (mode - 1) between conversions.
constexpr uint16_t PSM_EN = 0x0001;
constexpr uint16_t PSM_MODE_MASK = 0x0006;  // bits 1..2
constexpr int PSM_MODE_SHIFT = 1;
constexpr int PSM_BASE_WAIT_MS = 500;

// ALS_INT status bits.
constexpr uint16_t INT_TH_HIGH = 0x4000;  // bit 14: count above the high threshold
constexpr uint16_t INT_TH_LOW = 0x8000;   // bit 15: count below the low threshold

// Lux per count: 1.8432 at gain 1/8 and 25 ms, inversely proportional to gain and time.
constexpr double luxPerCount(double gain, double ms) {
    return 1.8432 / (ms / 25.0) * (0.125 / gain);
}

// A count register holds 0..65535. A figure on the count scale back to a count: the fraction
// dropped, negative values and NaN as 0, anything at or above 65535 held at 65535 (a filter
// that overshoots must not wrap round to a small count).
// Runs in a tick: plain arithmetic.
constexpr uint16_t MAX_COUNT = 65535;
inline uint16_t toCount(double counts) {
    if (!(counts > 0.0)) return 0;
    if (counts >= MAX_COUNT) return MAX_COUNT;
    return static_cast<uint16_t>(counts);
}

}  // namespace veml
