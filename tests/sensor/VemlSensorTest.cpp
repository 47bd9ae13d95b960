// The sensor's register operations, run against the simulated chip through the I2C layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "i2c/wiringPiI2C.h"
#include "sensor/VemlSensor.h"
#include "tests/support/DriverTrace.h"
#include "tests/support/OutputCapture.h"
#include "veml6030/Veml6030.h"

namespace {

// The sensor as the pulse demo and the stress monitor set it up, keeping the resolution it
// ranges to, as their Lumiro classes do.
class TestSensor : public VemlSensor {
public:
    // The streams are kept in this class because setUp assigns over the base alone and passes the
    // same two to each new one. A null trace gives no trace lines; report must outlive the sensor,
    // as only its address is held.
    explicit TestSensor(std::ostream *trace = &std::cout, std::ostream &report = std::cout)
        : trace(trace), report(&report) {}
    // A sensor set up anew; the one held before goes, and its descriptor with it.
    void setUp() { static_cast<VemlSensor &>(*this) = VemlSensor::setUp(0x48, trace, *report); }
    float range() { return resolution = autoRange(); }

    float resolution = 0.0f;

private:
    std::ostream *trace;
    std::ostream *report;
};

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Values of the trace lines in the output, in order.
std::vector<unsigned> tracedValues(const std::string &text) {
    std::vector<unsigned> values;
    for (const auto &line : lines(text)) {
        // Only register 0, the configuration, passes. Its prefix is 20 characters long, so the
        // value starts at position 20; a report such as "error writing" is skipped, where stoul
        // would throw.
        if (line.rfind("W       0           ", 0) == 0) values.push_back(std::stoul(line.substr(20)));
    }
    return values;
}

class DriverTest : public ::testing::Test {
protected:
    // Without this a setting such as fail=read would reach the next test in the same process.
    void TearDown() override { unsetenv("LUMIRO_SIM"); }

    // A sensor on a fresh simulated chip; the set-up's own output is dropped.
    void simulate(const std::string &settings) {
        // The setting must be in place before setUp. The 1 lets it replace an earlier value, or
        // the second case of a loop would run under the first one's.
        setenv("LUMIRO_SIM", settings.c_str(), 1);
        OutputCapture dropped;
        sensor.setUp();
    }

    TestSensor sensor;
};

// The one write puts 0 in register 0. Bit 0 there is the shutdown bit, so the chip is left on, at
// gain 1 and 100 ms, whose codes are both 0.
TEST_F(DriverTest, SetUpPrintsOnlyTheTraceOfTheConfigurationWrite) {
    setenv("LUMIRO_SIM", "1", 1);
    OutputCapture capturedOut;
    sensor.setUp();
    EXPECT_EQ(capturedOut.text(), trace(0, 0) + "\n");
    EXPECT_GE(sensor.descriptor(), 0);
    EXPECT_EQ(wiringPiI2CReadReg16(sensor.descriptor(), 0), 0) << "set-up powers the chip on";
}

// A failed set-up does not stop there: the configuration write still follows, so its trace and
// "error writing" come after the first report.
TEST_F(DriverTest, FailedSetUpReportsThenTracesThenFailsTheWrite) {
    setenv("LUMIRO_SIM", "fail=setup", 1);
    OutputCapture capturedOut;
    OutputCapture capturedErr(STDERR_FILENO);
    sensor.setUp();
    EXPECT_EQ(capturedOut.text(), "set up failed\n" + trace(0, 0) + "\nerror writing\n");
    EXPECT_EQ(capturedErr.text(), "") << "the program reports the fault, once";
    EXPECT_LT(sensor.descriptor(), 0);
}

// What the program will put on standard error when the set-up did not reach the chip: the bus
// and address, the call and the reason, and what to check; nothing when the chip answered.
TEST_F(DriverTest, SetUpFaultNamesBusAddressCallAndReason) {
    // Set, LUMIRO_SIM is not the advice: its fail= setting is.
    const std::string check =
        "; the simulated sensor fails as LUMIRO_SIM's fail= setting asks; without setup and write in it, it "
        "answers";
    const std::string bus = "no sensor at 0x48 on the simulated bus (LUMIRO_SIM): ";
    struct {
        const char *settings;
        std::string fault;
    } const cases[] = {
        {"1", ""},
        {"fail=read", ""},
        {"fail=setup", bus + "simulated set-up: No such device" + check},
        {"fail=write", bus + "no answer to the first write: Remote I/O error" + check},
    };
    for (const auto &c : cases) {
        simulate(c.settings);
        EXPECT_EQ(sensor.setUpFault(), c.fault) << c.settings;
    }
}

// 65535 is both what a failed read gives and the highest count 16 bits hold, so a caller needs
// lastReadFailed to tell them apart. At gain 1 and 100 ms a count is 0.0576 lux, so 1e6 lux would
// take about 17 million counts and stays at the top.
TEST_F(DriverTest, AFailedReadIsToldFromASaturatedCount) {
    simulate("fail=read");
    EXPECT_EQ(sensor.getALS(), 65535);
    EXPECT_TRUE(sensor.lastReadFailed());
    TestSensor bright;
    setenv("LUMIRO_SIM", "lux=1e6,depth=0", 1);
    {
        OutputCapture dropped;
        bright.setUp();
        bright.PowerOn();
    }
    // An integration takes 100 ms; the wait lets one end, with half as much again to spare.
    usleep(150 * 1000);
    EXPECT_EQ(bright.getALS(), 65535) << "saturated at gain 1, 100 ms";
    EXPECT_FALSE(bright.lastReadFailed());
}

// 4660 is 0x1234, so it goes out as 0x34, then 0x12. 65535 and 0x8000 have the top bit set and
// would be traced as negative numbers if taken as signed 16 bits.
TEST_F(DriverTest, WritesTraceTheValueUnsignedAndSendItLowByteFirst) {
    simulate("1");
    struct {
        unsigned command;
        uint16_t value;
    } const cases[] = {{1, 4660}, {2, 0x00FF}, {3, 65535}, {1, 0x8000}};
    for (const auto &c : cases) {
        uint8_t buffer[3] = {static_cast<uint8_t>(c.command), static_cast<uint8_t>(c.value & 0xFF),
                             static_cast<uint8_t>(c.value >> 8)};
        OutputCapture capturedOut;
        sensor.writeVEML(buffer, 3);
        EXPECT_EQ(capturedOut.text(), trace(c.command, c.value) + "\n");
        EXPECT_EQ(wiringPiI2CReadReg16(sensor.descriptor(), static_cast<int>(c.command)), c.value);
        EXPECT_EQ(buffer[0], c.command) << "the caller's buffer is left as it was";
        EXPECT_EQ(buffer[1], c.value & 0xFF);
        EXPECT_EQ(buffer[2], c.value >> 8);
    }
}

TEST_F(DriverTest, RegisterHelpersWriteTheirRegisters) {
    simulate("1");
    OutputCapture capturedOut;
    sensor.setALS_WH(4660);
    sensor.setALS_WL(17);
    sensor.powerSaving(65535);
    sensor.setALS(4864);
    EXPECT_EQ(capturedOut.text(),
              trace(1, 4660) + "\n" + trace(2, 17) + "\n" + trace(3, 65535) + "\n" + trace(0, 4864) + "\n");
    EXPECT_EQ(wiringPiI2CReadReg16(sensor.descriptor(), 1), 4660);
    EXPECT_EQ(wiringPiI2CReadReg16(sensor.descriptor(), 2), 17);
    EXPECT_EQ(wiringPiI2CReadReg16(sensor.descriptor(), 3), 65535);
    EXPECT_EQ(wiringPiI2CReadReg16(sensor.descriptor(), 0), 4864);
}

// writeVEML sends the register and two bytes whatever length says, and readVEML fills two, so the
// buffers must hold three and two bytes even when a smaller length is passed. The last round
// leaves 0x1235 in register 1, which the read with length 1 returns as 0x35, 0x12.
TEST_F(DriverTest, LengthArgumentChangesNothing) {
    simulate("1");
    for (int length : {0, 2, 5}) {
        uint8_t buffer[3] = {1, static_cast<uint8_t>(0x30 + length), 0x12};
        OutputCapture dropped;
        sensor.writeVEML(buffer, length);
        EXPECT_EQ(wiringPiI2CReadReg16(sensor.descriptor(), 1), 0x1230 + length);
    }
    uint8_t read[3] = {0xAA, 0xAA, 0xAA};
    sensor.readVEML(1, read, 1);
    EXPECT_EQ(read[0], 0x35);
    EXPECT_EQ(read[1], 0x12);
    EXPECT_EQ(read[2], 0xAA) << "a read fills exactly two bytes";
}

TEST_F(DriverTest, ReadsPutTheLowByteFirstAndCombineBothBytes) {
    simulate("1");
    OutputCapture dropped;
    for (uint16_t value : {0x1234, 0x00FF, 0x0100, 0xFFFF}) {
        sensor.setALS_WL(value);
        uint8_t buffer[2] = {};
        sensor.readVEML(2, buffer, 2);
        EXPECT_EQ(buffer[0], value & 0xFF);
        EXPECT_EQ(buffer[1], value >> 8);
    }
}

TEST_F(DriverTest, FieldChangesReadModifyWriteTheConfiguration) {
    simulate("1");
    struct Step {
        void (*change)(TestSensor &);
        unsigned written;
    };
    // The gain field is 0x1800 and the time field 0x03C0. From 4864 (0x1300), SetGain(2048) clears
    // the first and puts in 0x0800, giving 0x0B00, or 2816; SetIntTime(192) then replaces 0x0300
    // with 0x00C0, giving 0x08C0, or 2240. Shutdown and PowerOn set and clear bit 0.
    struct {
        uint16_t start;
        std::vector<Step> steps;
    } const cases[] = {
        {4864,
         {{[](TestSensor &s) { s.SetGain(2048); }, 2816}, {[](TestSensor &s) { s.SetIntTime(192); }, 2240}}},
        {2240, {{[](TestSensor &s) { s.Shutdown(); }, 2241}, {[](TestSensor &s) { s.PowerOn(); }, 2240}}},
        // Bits outside the field are kept as read, whatever they hold.
        {0xFFFF,
         {{[](TestSensor &s) { s.SetIntTime(768); }, 0xFF3F}, {[](TestSensor &s) { s.SetGain(0); }, 0xE73F}}},
    };
    for (const auto &c : cases) {
        OutputCapture capturedOut;
        sensor.setALS(c.start);
        std::string expected = trace(0, c.start) + "\n";
        for (const auto &step : c.steps) {
            step.change(sensor);
            expected += trace(0, step.written) + "\n";
        }
        EXPECT_EQ(capturedOut.text(), expected) << "from " << c.start;
    }
}

TEST_F(DriverTest, AFailedReadCountsAsAllOnes) {
    simulate("fail=read");
    EXPECT_EQ(sensor.getALS(), 65535);
    EXPECT_EQ(sensor.getWhite(), 65535);
    OutputCapture capturedOut;
    // PowerOn reads the configuration before it writes. With the read failed it starts from
    // 0xFFFF, clears bit 0 and still writes the result, 65534.
    sensor.PowerOn();
    EXPECT_EQ(capturedOut.text(), trace(0, 65534) + "\n");
}

// The trace shows the value tried, not one the chip took.
TEST_F(DriverTest, AFailedWriteIsReportedAfterItsTrace) {
    simulate("fail=write");
    OutputCapture capturedOut;
    sensor.powerSaving(0);
    sensor.setALS_WH(7);
    EXPECT_EQ(capturedOut.text(), trace(3, 0) + "\nerror writing\n" + trace(1, 7) + "\nerror writing\n");
}

// The two writes are setUp's, to register 0, and powerSaving's, to register 3, so a failing bus
// gives two reports, traced or not. Standard output must stay empty, which shows that neither
// stream falls back on std::cout.
TEST(DriverOutput, TheSensorClassSaysWhereTheTraceAndTheReportsGo) {
    struct {
        const char *sim;
        bool traced;
        const char *trace, *report;
    } const cases[] = {
        {"fail=write", true, "W       0           0\nW       3           7\n",
         "error writing\nerror writing\n"},
        {"fail=write", false, "", "error writing\nerror writing\n"},
        {"fail=setup", false, "", "set up failed\nerror writing\nerror writing\n"},
        {"1", false, "", ""},
    };
    for (const auto &c : cases) {
        setenv("LUMIRO_SIM", c.sim, 1);
        std::ostringstream trace, report;
        OutputCapture capturedOut;
        OutputCapture droppedErr(STDERR_FILENO);
        {
            TestSensor quiet(c.traced ? &trace : nullptr, report);
            quiet.setUp();
            quiet.powerSaving(7);
        }
        EXPECT_EQ(capturedOut.text(), "") << c.sim;
        EXPECT_EQ(trace.str(), c.trace) << c.sim;
        EXPECT_EQ(report.str(), c.report) << c.sim;
    }
    unsetenv("LUMIRO_SIM");
}

// A time the chip lacks is not refused: 150 gets the code of 50 ms and 10 that of 100 ms.
TEST(DriverCodes, IntegrationTimeCodes) {
    struct {
        uint32_t ms;
        uint16_t code;
    } const cases[] = {{25, 768},  {50, 512},  {100, 0},   {200, 64},
                       {400, 128}, {800, 192}, {150, 512}, {10, 0}};
    for (const auto &c : cases) EXPECT_EQ(TestSensor::IntTime2Bits(c.ms), c.code) << c.ms << " ms";
}

// A gain the chip lacks, such as 0.5 or 0, gets the code of gain 1/8, the least sensitive.
TEST(DriverCodes, GainCodes) {
    struct {
        float gain;
        uint16_t code;
    } const cases[] = {{0.125f, 4096}, {0.25f, 6144}, {1.0f, 0}, {2.0f, 2048}, {0.5f, 4096}, {0.0f, 4096}};
    for (const auto &c : cases) EXPECT_EQ(TestSensor::Gain2Bits(c.gain), c.code) << "gain " << c.gain;
}

// The driver works the time codes out by arithmetic; the chip's table must give the same.
TEST(DriverCodes, AgreeWithTheChipsTables) {
    for (const veml::IntegrationTime &t : veml::integrationTimes) {
        EXPECT_EQ(TestSensor::IntTime2Bits(t.ms), t.code) << t.ms << " ms";
        // A code with a bit outside its mask could change a neighbouring setting when put into the
        // register.
        EXPECT_EQ(t.code & ~veml::CONF_IT_MASK, 0) << "inside the field";
    }
    for (const veml::Gain &g : veml::gains) {
        EXPECT_EQ(TestSensor::Gain2Bits(g.factor), g.code) << "gain " << g.factor;
        EXPECT_EQ(g.code & ~veml::CONF_GAIN_MASK, 0) << "inside the field";
    }
}

// The resolution halves with each doubling of gain or time: 0.0036 lux at gain 2 and 800 ms, times
// 16 for gain 1/8 and 32 for 25 ms, is 1.8432. EXPECT_EQ allows floats no difference, so a
// last-bit error from single-precision steps would fail.
TEST(DriverCodes, ResolutionIsTheDoubleFigureRoundedToSingle) {
    struct {
        float gain, ms;
        double lux;
    } const cases[] = {{0.125f, 25, 1.8432},  {0.25f, 100, 0.2304}, {2.0f, 800, 0.0036},
                       {0.125f, 800, 0.0576}, {0.25f, 25, 0.9216},  {1.0f, 100, 0.0576}};
    for (const auto &c : cases) {
        EXPECT_EQ(TestSensor::GetResolution(c.gain, c.ms), static_cast<float>(c.lux))
            << c.gain << ", " << c.ms;
    }
}

// Light that gives the wanted count at 25 ms and gain 1/8 (1.8432 lux per count), with
// half a count to spare against rounding.
std::string lightFor(unsigned reading) {
    std::ostringstream s;
    s.precision(12);
    // depth=0 keeps the pulse out of the count. For 1000 the light is 1000.5 * 1.8432 = 1844.1216
    // lux, and the chip drops the half count. 65535 gets light worth about 271,000 counts, well
    // past saturation.
    s << "depth=0,lux=" << (reading >= 65535 ? 500000.0 : (reading + 0.5) * 1.8432);
    return s.str();
}

struct RangeCase {
    unsigned reading;
    std::vector<unsigned> traced;  // the five configuration writes
    float resolution;
};

// GoogleTest finds this by its name and argument type; without it a failed case would be shown as
// the struct's raw bytes.
void PrintTo(const RangeCase &c, std::ostream *os) {
    *os << "reading " << c.reading;
}

class AutoRangeTest : public DriverTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(AutoRangeTest, ChoosesTimeAndGainFromTheFirstReading) {
    const RangeCase &c = GetParam();
    simulate(lightFor(c.reading));
    // simulate has ended its own capture by now, so the set-up's write is not among the five.
    OutputCapture capturedOut;
    const float returned = sensor.range();
    EXPECT_EQ(tracedValues(capturedOut.text()), c.traced);
    EXPECT_FLOAT_EQ(sensor.resolution, c.resolution);
    EXPECT_EQ(returned, sensor.resolution);
    EXPECT_EQ(static_cast<unsigned>(wiringPiI2CReadReg16(sensor.descriptor(), 0)), c.traced.back())
        << "the chip holds it";
}

// The first three writes are the same in all these lists: 768 sets 25 ms, 4864 adds gain 1/8, and
// the third repeats it. The last two are the chosen gain, then the chosen time, so dark passes
// through 2816 (gain 2, still 25 ms) before 2240.
const std::vector<unsigned> dark = {768, 4864, 4864, 2816, 2240};      // 800 ms, gain 2
const std::vector<unsigned> quarter = {768, 4864, 4864, 6912, 6912};   // 25 ms, gain 1/4
const std::vector<unsigned> eighth25 = {768, 4864, 4864, 4864, 4864};  // 25 ms, gain 1/8
std::vector<unsigned> eighthAt(unsigned timeCode) {
    return {768, 4864, 4864, 4864, 4096u | timeCode};
}

// Neighbouring readings show where the bands meet, and a limit belongs to the band below it: 128
// is still dark, 129 is not. The time does not run one way with the light: 1024 keeps 25 ms, 1025
// jumps to 800 ms, and from there it falls again to 25 ms above 32768.
INSTANTIATE_TEST_SUITE_P(
    Readings, AutoRangeTest,
    ::testing::Values(RangeCase{0, dark, 0.0036f}, RangeCase{128, dark, 0.0036f},
                      RangeCase{129, quarter, 0.9216f}, RangeCase{512, quarter, 0.9216f},
                      RangeCase{513, eighth25, 1.8432f}, RangeCase{1024, eighth25, 1.8432f},
                      RangeCase{1025, eighthAt(192), 0.0576f}, RangeCase{2048, eighthAt(192), 0.0576f},
                      RangeCase{2049, eighthAt(128), 0.1152f}, RangeCase{4096, eighthAt(128), 0.1152f},
                      RangeCase{4097, eighthAt(64), 0.2304f}, RangeCase{32768, eighthAt(512), 0.9216f},
                      RangeCase{32769, eighth25, 1.8432f}, RangeCase{65535, eighth25, 1.8432f}),
    [](const ::testing::TestParamInfo<RangeCase> &info) {
        return "reading" + std::to_string(info.param.reading);
    });

TEST_F(DriverTest, AutoRangeWaitsForACountOfTheStartConfiguration) {
    // 1500 counts at 25 ms and gain 1/8 pick 800 ms, where this light saturates the chip. A
    // second run must judge the light by a fresh 25 ms count, not by that stale 65535.
    simulate(lightFor(1500));
    OutputCapture capturedOut;
    sensor.range();
    // A count above 32768 left from the first run would pick 25 ms and end on 4864 instead of
    // 4288.
    sensor.range();
    const auto values = tracedValues(capturedOut.text());
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values.back(), 4288u) << "800 ms, gain 1/8 again";
    EXPECT_FLOAT_EQ(sensor.resolution, 0.0576f);
}

// 1000 lies between 513 and 1024, so ranging ends at the configuration it measured with and getALS
// gives the same count. White is 1.5 times as bright: 1500.75 counts, read as 1500.
TEST_F(DriverTest, ReadingsComeFromTheCountRegisters) {
    simulate("depth=0,white=1.5,lux=" + std::to_string(1000.5 * 1.8432));
    {
        OutputCapture dropped;
        sensor.range();  // 25 ms, gain 1/8: 1000 counts
    }
    EXPECT_EQ(sensor.getALS(), 1000);
    EXPECT_EQ(sensor.getWhite(), 1500);
    EXPECT_EQ(sensor.getALS_INT(), 0) << "the threshold interrupt is off";
}

}  // namespace
