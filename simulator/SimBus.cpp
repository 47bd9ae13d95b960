#include "SimBus.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "Diagnostic.h"
#include "FingertipLight.h"
#include "MonotonicClock.h"
#include "SimChip.h"
#include "SimSettings.h"
#include "TraceLight.h"

namespace {

struct Device {
    std::unique_ptr<SimChip> chip;  // empty when nothing answers at the address
    bool failRead;
    bool failWrite;
};

// Indexed by descriptor. Devices are never freed at exit: a tick may still read one.
constexpr int tableSize = 1024;
std::atomic<Device *> devices[tableSize];

Device *lookup(int fd) {
    if (fd < 0 || fd >= tableSize) return nullptr;
    return devices[fd].load(std::memory_order_acquire);
}

[[noreturn]] void badSettings(const std::string &why) {
    diagnostic::note("LUMIRO_SIM", why);
    std::exit(2);
}

}  // namespace

int SimBus::setup(int devId) {
    const char *text = std::getenv("LUMIRO_SIM");
    SimSettings settings;
    std::unique_ptr<LightSource> light;
    try {
        settings = SimSettings::parse(text != nullptr ? text : "");
        if (!settings.trace.empty()) light = std::make_unique<TraceLight>(settings.trace, settings.rate);
    } catch (const std::invalid_argument &e) {
        badSettings(e.what());
    }
    if (settings.failSetup) {
        char call[32];
        std::snprintf(call, sizeof call, "wiringPiI2CSetup 0x%02x", devId);
        diagnostic::note(call, "simulated bus fault (fail=setup)");
        return -1;
    }
    if (!light) light = std::make_unique<FingertipLight>(settings.lux, settings.bpm, settings.depth);

    const int64_t now = monotonic::nowNs();
    auto device = std::make_unique<Device>();
    if (devId == chipAddress) device->chip = std::make_unique<SimChip>(settings, std::move(light), now);
    device->failRead = settings.failRead;
    device->failWrite = settings.failWrite;

    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        diagnostic::noteErrno("open /dev/null", errno);
        return -1;
    }
    if (fd >= tableSize) {
        diagnostic::note("wiringPiI2CSetup", "descriptor " + std::to_string(fd) + " beyond the simulator's " +
                                                 std::to_string(tableSize));
        ::close(fd);
        return -1;
    }
    // A slot still taken belongs to a descriptor that was closed and handed out again.
    delete devices[fd].exchange(device.release(), std::memory_order_acq_rel);
    return fd;
}

bool SimBus::serves(int fd) {
    return lookup(fd) != nullptr;
}

int SimBus::read(int fd, int reg) {
    // Runs in a tick: a table look-up and the chip's read.
    Device *device = lookup(fd);
    if (device == nullptr || device->failRead || !device->chip) return -1;
    return device->chip->read(reg, monotonic::nowNs());
}

int SimBus::write(int fd, int reg, int data) {
    Device *device = lookup(fd);
    if (device == nullptr || device->failWrite || !device->chip) return -1;
    return device->chip->write(reg, static_cast<uint16_t>(data & 0xFFFF), monotonic::nowNs());
}

void SimBus::forget(int fd) {
    if (fd < 0 || fd >= tableSize) return;
    delete devices[fd].exchange(nullptr, std::memory_order_acq_rel);
}
