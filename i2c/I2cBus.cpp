#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "i2c/wiringPiI2C.h"
#include "simulator/SimBus.h"

extern "C" {
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
}

namespace {

constexpr const char *defaultBus = "/dev/i2c-1";  // the Pi's user I2C bus
constexpr const char *simulatedBus = "the simulated bus (LUMIRO_SIM)";

const char *failedCall = "";

constexpr const char *busAdvice =
    "check that I2C is enabled (raspi-config), the wiring and the sensor's address,"
    " or set LUMIRO_SIM=1 to try the simulated sensor";
// The simulated chip only fails when its settings ask it to.
constexpr const char *simulatedAdvice =
    "the simulated sensor fails as LUMIRO_SIM's fail= setting asks; without setup and write in it, it "
    "answers";

const char *busPath() {
    const char *path = std::getenv("LUMIRO_I2C_BUS");
    return (path != nullptr && path[0] != '\0') ? path : defaultBus;
}

// The simulated chip stands in for the bus whenever LUMIRO_SIM is set and not empty.
bool simulated() {
    const char *sim = std::getenv("LUMIRO_SIM");
    return sim != nullptr && sim[0] != '\0';
}

}  // namespace

extern "C" const char *lumiroI2CBusName(void) {
    return simulated() ? simulatedBus : busPath();
}

extern "C" const char *lumiroI2CFailedCall(void) {
    return failedCall;
}

extern "C" const char *lumiroI2CFaultAdvice(void) {
    return simulated() ? simulatedAdvice : busAdvice;
}

// A failure says nothing itself: the caller reports it as one line, with lumiroI2CBusName,
// lumiroI2CFailedCall and errno.
extern "C" int wiringPiI2CSetup(int devId) {
    if (simulated()) {
        failedCall = "simulated set-up";
        return SimBus::setup(devId);
    }
    int fd = ::open(busPath(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        failedCall = "open";
        return -1;
    }
    if (::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(devId)) < 0) {
        failedCall = "ioctl I2C_SLAVE";
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    SimBus::forget(fd);  // the number may have served a simulated device that was closed
    return fd;
}

extern "C" int wiringPiI2CReadReg16(int fd, int reg) {
    // Runs in a tick: a table look-up and one ioctl, no allocation, no lock.
    if (fd < 0) return -1;
    if (SimBus::serves(fd)) return SimBus::read(fd, reg);
    int value = i2c_smbus_read_word_data(fd, static_cast<__u8>(reg));
    return value < 0 ? -1 : value;
}

extern "C" int wiringPiI2CWriteReg16(int fd, int reg, int data) {
    if (fd < 0) return -1;
    if (SimBus::serves(fd)) return SimBus::write(fd, reg, data);
    int rc = i2c_smbus_write_word_data(fd, static_cast<__u8>(reg), static_cast<__u16>(data & 0xFFFF));
    return rc < 0 ? -1 : 0;
}
