// The real-bus side of the I2C layer, on machines without an I2C adapter: every fault must
// come back as -1 with its reason on standard error, never as a crash or a bogus descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ChildProcess.h"
#include "OutputCapture.h"
#include "ScratchDir.h"
#include "wiringPiI2C.h"

namespace {

class I2cBusTest : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("LUMIRO_SIM"); }
    void TearDown() override { unsetenv("LUMIRO_I2C_BUS"); }
};

TEST_F(I2cBusTest, SetUpFailsCleanlyOnAnythingButAnAdapter) {
    ScratchDir dir;
    writeFile(dir.file("plain"), "not a bus\n");
    struct {
        std::string bus;
        std::string reason;  // expected on standard error
    } const cases[] = {
        {dir.file("missing"), "open " + dir.file("missing") + ": No such file or directory\n"},
        {"/dev/null", "ioctl I2C_SLAVE 0x48 on /dev/null: "},
        {dir.file("plain"), "ioctl I2C_SLAVE 0x48 on " + dir.file("plain") + ": "},
        {dir.path(), "open " + dir.path() + ": Is a directory\n"},
    };
    for (const auto &c : cases) {
        setenv("LUMIRO_I2C_BUS", c.bus.c_str(), 1);
        OutputCapture capturedErr(STDERR_FILENO);
        EXPECT_EQ(wiringPiI2CSetup(0x48), -1) << c.bus;
        const std::string err = capturedErr.text();
        EXPECT_EQ(err.rfind(c.reason, 0), 0u) << err;
    }
}

TEST_F(I2cBusTest, DefaultBusIsThePisUserBus) {
    if (::access("/dev/i2c-1", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/i2c-1";
    OutputCapture capturedErr(STDERR_FILENO);
    EXPECT_EQ(wiringPiI2CSetup(0x48), -1);
    EXPECT_EQ(capturedErr.text(), "open /dev/i2c-1: No such file or directory\n");
}

TEST_F(I2cBusTest, TransfersFailOnDescriptorsThatAreNoBus) {
    const int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    for (int fd : {-1, -42, null}) {
        EXPECT_EQ(wiringPiI2CReadReg16(fd, 4), -1) << fd;
        EXPECT_EQ(wiringPiI2CWriteReg16(fd, 0, 0x1300), -1) << fd;
    }
    ::close(null);
}

TEST_F(I2cBusTest, AnEmptySimulatorSettingMeansTheRealBus) {
    setenv("LUMIRO_SIM", "", 1);
    setenv("LUMIRO_I2C_BUS", "/dev/null", 1);
    OutputCapture capturedErr(STDERR_FILENO);
    EXPECT_EQ(wiringPiI2CSetup(0x48), -1);
    EXPECT_NE(capturedErr.text().find("ioctl I2C_SLAVE"), std::string::npos);
}

}  // namespace
