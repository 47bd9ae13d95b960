#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Diagnostic.h"
#include "SimBus.h"
#include "wiringPiI2C.h"

extern "C" {
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
}

namespace {

constexpr const char *defaultBus = "/dev/i2c-1";  // the Pi's user I2C bus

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

extern "C" int wiringPiI2CSetup(int devId) {
    if (simulated()) return SimBus::setup(devId);
    const char *path = busPath();
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        diagnostic::noteErrno(std::string("open ") + path, errno);
        return -1;
    }
    if (::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(devId)) < 0) {
        const int error = errno;
        char call[64];
        std::snprintf(call, sizeof call, "ioctl I2C_SLAVE 0x%02x on ", devId);
        diagnostic::noteErrno(call + std::string(path), error);
        ::close(fd);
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
