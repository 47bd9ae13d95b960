// The real-bus side of the I2C layer, on machines without an I2C adapter: every fault must
// come back as -1 with the failed call and its reason for the caller to report (the layer
// itself says nothing), never as a crash or a bogus descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "i2c/wiringPiI2C.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScratchDir.h"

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
        std::string call;
        int reason;
    } const cases[] = {
        {dir.file("missing"), "open", ENOENT},
        {"/dev/null", "ioctl I2C_SLAVE", ENOTTY},
        {dir.file("plain"), "ioctl I2C_SLAVE", ENOTTY},
        {dir.path(), "open", EISDIR},
    };
    for (const auto &c : cases) {
        setenv("LUMIRO_I2C_BUS", c.bus.c_str(), 1);
        OutputCapture capturedErr(STDERR_FILENO);
        errno = 0;
        EXPECT_EQ(wiringPiI2CSetup(0x48), -1) << c.bus;
        EXPECT_EQ(errno, c.reason) << c.bus;
        EXPECT_EQ(lumiroI2CFailedCall(), c.call) << c.bus;
        EXPECT_EQ(lumiroI2CBusName(), c.bus);
        EXPECT_EQ(capturedErr.text(), "");
    }
}

TEST_F(I2cBusTest, DefaultBusIsThePisUserBus) {
    EXPECT_STREQ(lumiroI2CBusName(), "/dev/i2c-1");
    if (::access("/dev/i2c-1", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/i2c-1";
    errno = 0;
    EXPECT_EQ(wiringPiI2CSetup(0x48), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(lumiroI2CFailedCall(), "open");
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
    EXPECT_EQ(wiringPiI2CSetup(0x48), -1);
    EXPECT_STREQ(lumiroI2CFailedCall(), "ioctl I2C_SLAVE");
    EXPECT_STREQ(lumiroI2CBusName(), "/dev/null");
}

}  // namespace
