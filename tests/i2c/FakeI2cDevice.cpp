// A stand-in for one Linux i2c-dev device, loaded with LD_PRELOAD into a real program: it answers
// open, ioctl(I2C_SLAVE) and ioctl(I2C_SMBUS) on one path from a small register model of the
// VEML6030 and records every request, one line each, so a test sees exactly what the program
// asks of the kernel. Everything else goes to the C library untouched.
//
// Set by the environment, read once at load:
//   FAKE_I2C_DEVICE     the path it answers for (the program is pointed at it by LUMIRO_I2C_BUS)
//   FAKE_I2C_LOG        where the requests are recorded (first FAKE_I2C_LOG_MAX lines, default 4000)
//   FAKE_I2C_CHIP       "absent": no chip answers, every transfer fails with EREMOTEIO
//   FAKE_I2C_GONE_AFTER after this many transfers the adapter goes away: every ioctl gives ENODEV
//   FAKE_I2C_ALS, FAKE_I2C_WHITE  the counts in registers 4 and 5 (default 0x1234, 0x2345)
//
// Record lines:
//   open <path> rdwr|rdonly|wronly
//   slave 0x48
//   read 0x48 cmd 4 word 0x1234 bytes 34 12       (bytes as the bus carries them, low first)
//   write 0x48 cmd 0 word 0x1300 bytes 00 13
//   read 0x48 cmd 4 error EREMOTEIO
//   request 0x720 error ENOTTY                    (anything else asked of the device)
//   close
//
// The transfers run inside the program's timer ticks: no allocation, no lock, each line one write(2).

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
}

namespace {

using OpenFn = int (*)(const char *, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

constexpr int chipAddress = 0x48;
constexpr int registerCount = 7;

struct Fake {
    OpenFn realOpen = nullptr;
    OpenFn realOpen64 = nullptr;
    IoctlFn realIoctl = nullptr;
    CloseFn realClose = nullptr;

    char path[256] = {};
    int logFd = -1;
    long logMax = 4000;
    bool chipAbsent = false;
    long goneAfter = -1;  // transfers before the adapter goes away; -1 never

    std::atomic<int> fd{-1};  // the program's descriptor of the device, -1 while not open
    std::atomic<int> address{-1};
    std::atomic<long> transfers{0};
    std::atomic<long> logLines{0};
    std::atomic<uint16_t> registers[registerCount] = {};
};

Fake fake;

long numberFrom(const char *name, long fallback) {
    const char *text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') return fallback;
    return std::strtol(text, nullptr, 0);
}

__attribute__((constructor)) void load() {
    fake.realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    fake.realOpen64 = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
    fake.realIoctl = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    fake.realClose = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
    if (const char *path = std::getenv("FAKE_I2C_DEVICE"))
        std::snprintf(fake.path, sizeof fake.path, "%s", path);
    if (const char *log = std::getenv("FAKE_I2C_LOG")) {
        fake.logFd = fake.realOpen(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }
    fake.logMax = numberFrom("FAKE_I2C_LOG_MAX", 4000);
    const char *chip = std::getenv("FAKE_I2C_CHIP");
    fake.chipAbsent = chip != nullptr && std::strcmp(chip, "absent") == 0;
    fake.goneAfter = numberFrom("FAKE_I2C_GONE_AFTER", -1);
    // Power-up state: shut down, all else 0.
    fake.registers[0] = 0x0001;
    fake.registers[4] = static_cast<uint16_t>(numberFrom("FAKE_I2C_ALS", 0x1234));
    fake.registers[5] = static_cast<uint16_t>(numberFrom("FAKE_I2C_WHITE", 0x2345));
}

// Async-signal-safe: formats on the stack and puts the line out in one write.
void record(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
void record(const char *pattern, ...) {
    if (fake.logFd < 0 || fake.logLines.fetch_add(1) >= fake.logMax) return;
    char line[320];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(line, sizeof line - 1, pattern, args);
    va_end(args);
    if (n <= 0) return;
    std::size_t length =
        static_cast<std::size_t>(n) < sizeof line - 1 ? static_cast<std::size_t>(n) : sizeof line - 2;
    line[length++] = '\n';
    static_cast<void>(::write(fake.logFd, line, length));
}

const char *errorName(int error) {
    switch (error) {
        case EREMOTEIO:
            return "EREMOTEIO";
        case ENODEV:
            return "ENODEV";
        case EINVAL:
            return "EINVAL";
        case ENOTTY:
            return "ENOTTY";
        default:
            return "other";
    }
}

int fail(int error) {
    errno = error;
    return -1;
}

bool isOurs(const char *path) {
    return path != nullptr && fake.path[0] != '\0' && std::strcmp(path, fake.path) == 0;
}

int openDevice(OpenFn realOpen, const char *path, int flags) {
    const int access = flags & O_ACCMODE;
    record("open %s %s", path, access == O_RDWR ? "rdwr" : access == O_WRONLY ? "wronly" : "rdonly");
    // A real descriptor of a file at the path keeps the number unique among the program's
    // others, and lets two programs on the one device contend for its flock as on a real bus.
    const int fd = realOpen(path, (flags & (O_ACCMODE | O_CLOEXEC)) | O_CREAT, 0600);
    if (fd >= 0) {
        fake.fd.store(fd);
        fake.address.store(-1);
    }
    return fd;
}

bool gone(long transfersSoFar) {
    return fake.goneAfter >= 0 && transfersSoFar >= fake.goneAfter;
}

int smbus(const i2c_smbus_ioctl_data *request) {
    const bool reading = request->read_write == I2C_SMBUS_READ;
    const char *direction = reading ? "read" : "write";
    const int address = fake.address.load();
    const unsigned command = request->command;
    const long count = fake.transfers.fetch_add(1);
    if (request->size != I2C_SMBUS_WORD_DATA || request->data == nullptr) {
        record("%s 0x%02x cmd %u size %u error EINVAL", direction, static_cast<unsigned>(address), command,
               request->size);
        return fail(EINVAL);
    }
    int error = 0;
    if (gone(count)) {
        error = ENODEV;
    } else if (fake.chipAbsent || address != chipAddress || command >= registerCount) {
        error = EREMOTEIO;  // no acknowledge from the address, or a command code the chip refuses
    }
    if (error != 0) {
        record("%s 0x%02x cmd %u error %s", direction, static_cast<unsigned>(address), command,
               errorName(error));
        return fail(error);
    }
    if (reading) {
        request->data->word = fake.registers[command].load();
    } else {
        fake.registers[command].store(request->data->word);
    }
    const uint16_t word = request->data->word;
    record("%s 0x%02x cmd %u word 0x%04x bytes %02x %02x", direction, static_cast<unsigned>(address), command,
           static_cast<unsigned>(word), static_cast<unsigned>(word & 0xFF), static_cast<unsigned>(word >> 8));
    return 0;
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...) {
    if (isOurs(path)) return openDevice(fake.realOpen, path, flags);
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return fake.realOpen(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    if (isOurs(path)) return openDevice(fake.realOpen64, path, flags);
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return fake.realOpen64(path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (fd < 0 || fd != fake.fd.load()) return fake.realIoctl(fd, request, argument);

    if (request == I2C_SMBUS) return smbus(static_cast<const i2c_smbus_ioctl_data *>(argument));
    if (gone(fake.transfers.load())) {
        record("request 0x%lx error ENODEV", request);
        return fail(ENODEV);
    }
    if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE) {
        const auto address = reinterpret_cast<unsigned long>(argument);
        record("%s 0x%02lx", request == I2C_SLAVE ? "slave" : "slave-force", address);
        if (address > 0x7F) return fail(EINVAL);
        fake.address.store(static_cast<int>(address));
        return 0;
    }
    record("request 0x%lx error ENOTTY", request);
    return fail(ENOTTY);
}

int close(int fd) {
    if (fd >= 0 && fake.fd.compare_exchange_strong(fd, -1)) record("close");
    return fake.realClose(fd);
}
}
