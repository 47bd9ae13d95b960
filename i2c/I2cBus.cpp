#include "wiringPiI2C.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

extern "C" int wiringPiI2CSetup(int devId) {
    const char *path = busPath();
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    if (::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(devId)) < 0) {
        std::fprintf(stderr, "ioctl I2C_SLAVE 0x%02x on %s: %s\n", devId, path, std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

extern "C" int wiringPiI2CReadReg16(int fd, int reg) {
    // Runs in a tick: a plain ioctl, no allocation, no lock.
    if (fd < 0) return -1;
    int value = i2c_smbus_read_word_data(fd, static_cast<__u8>(reg));
    return value < 0 ? -1 : value;
}

extern "C" int wiringPiI2CWriteReg16(int fd, int reg, int data) {
    if (fd < 0) return -1;
    int rc = i2c_smbus_write_word_data(fd, static_cast<__u8>(reg), static_cast<__u16>(data & 0xFFFF));
    return rc < 0 ? -1 : 0;
}
