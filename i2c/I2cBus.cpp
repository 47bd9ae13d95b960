#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "i2c/BusProvider.h"
#include "i2c/wiringPiI2C.h"

extern "C" {
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
}

namespace {

constexpr const char *defaultBus = "/dev/i2c-1";  // the Pi's user I2C bus

const char *failedCall = "";
constexpr const char *takenCall = "flock";

constexpr const char *takenAdvice =
    "another program has the sensor (pulsemeter, stressmon or pulsedemo, perhaps started by lumiro-web"
    " or a service): one program at a time, so stop that one first";

constexpr const char *busAdvice =
    "check that I2C is enabled (raspi-config), the wiring and the sensor's address,"
    " or set LUMIRO_SIM=1 to try the simulated sensor";

const char *busPath() {
    const char *path = std::getenv("LUMIRO_I2C_BUS");
    return (path != nullptr && path[0] != '\0') ? path : defaultBus;
}

// The provider plugged in at start-up, when it takes this set-up.
BusProvider *standIn() {
    BusProvider *provider = BusProvider::pluggedIn();
    return provider != nullptr && provider->takesSetUp() ? provider : nullptr;
}

// Runs in a tick: the provider whose device fd is, if any.
BusProvider *servedBy(int fd) {
    BusProvider *provider = BusProvider::pluggedIn();
    return provider != nullptr && provider->serves(fd) ? provider : nullptr;
}

}  // namespace

extern "C" const char *lumiroI2CBusName(void) {
    const BusProvider *provider = standIn();
    return provider != nullptr ? provider->busName() : busPath();
}

extern "C" const char *lumiroI2CFailedCall(void) {
    return failedCall;
}

extern "C" const char *lumiroI2CFaultAdvice(void) {
    const BusProvider *provider = standIn();
    if (provider != nullptr) return provider->faultAdvice();
    return lumiroI2CBusTaken() ? takenAdvice : busAdvice;
}

extern "C" int lumiroI2CBusTaken(void) {
    return failedCall == takenCall ? 1 : 0;
}

// A failure says nothing itself: the caller reports it as one line, with lumiroI2CBusName,
// lumiroI2CFailedCall and errno.
extern "C" int wiringPiI2CSetup(int devId) {
    if (BusProvider *provider = standIn()) {
        failedCall = provider->setUpCall();
        return provider->setup(devId);
    }
    failedCall = "";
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
    // One program on the chip at a time: a second would set it up again under the first, and
    // each would read counts of the other's configuration. The kernel lets go however the
    // holder ends. Asked only of an adapter, so two programs told of a wrong device still
    // each hear why it is none.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        failedCall = takenCall;
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    // The number may have served a stand-in's device that was closed.
    if (BusProvider *provider = BusProvider::pluggedIn()) provider->forget(fd);
    return fd;
}

extern "C" int wiringPiI2CReadReg16(int fd, int reg) {
    // Runs in a tick: a table look-up and one ioctl, no allocation, no lock.
    if (fd < 0) return -1;
    if (BusProvider *provider = servedBy(fd)) return provider->read(fd, reg);
    int value = i2c_smbus_read_word_data(fd, static_cast<__u8>(reg));
    return value < 0 ? -1 : value;
}

extern "C" int wiringPiI2CWriteReg16(int fd, int reg, int data) {
    if (fd < 0) return -1;
    if (BusProvider *provider = servedBy(fd)) return provider->write(fd, reg, data);
    int rc = i2c_smbus_write_word_data(fd, static_cast<__u8>(reg), static_cast<__u16>(data & 0xFFFF));
    return rc < 0 ? -1 : 0;
}
