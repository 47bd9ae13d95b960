#include "simulator/SimBus.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "simulator/FingertipLight.h"
#include "simulator/SimChip.h"
#include "simulator/SimSettings.h"
#include "simulator/TraceLight.h"
#include "simulator/VaryingFingertipLight.h"
#include "tickio/Diagnostic.h"
#include "timer/MonotonicClock.h"

namespace {

struct Device {
    std::unique_ptr<SimChip> chip;  // empty when nothing answers at the address
    bool failRead;
    bool failWrite;
    double bitNs;  // one clock period of the bus; 0 when transfers take no time

    // When the faults hold (a loose wire): from `after` on, for `lasting` when `ends`.
    SimSettings::FaultSpan after;
    bool ends;
    SimSettings::FaultSpan lasting;
    int64_t setupNs;
    std::atomic<uint64_t> transfers{0};        // so far, of either kind
    std::atomic<int64_t> faultsFromNs{-1};     // when the faults began; -1: not yet
    std::atomic<uint64_t> faultsFromCount{0};  // the transfer they began at
};

// Whether this transfer fails. Runs in a tick: atomics and arithmetic only.
bool failsNow(Device &device, bool kindFails, int64_t nowNs) {
    const uint64_t n = device.transfers.fetch_add(1, std::memory_order_relaxed);
    if (!kindFails) return false;
    int64_t fromNs = device.faultsFromNs.load(std::memory_order_relaxed);
    if (fromNs < 0) {
        const bool begun = device.after.inSeconds
                               ? static_cast<double>(nowNs - device.setupNs) >= device.after.amount * 1e9
                               : static_cast<double>(n) >= device.after.amount;
        if (!begun) return false;
        device.faultsFromCount.store(n, std::memory_order_relaxed);
        device.faultsFromNs.store(nowNs, std::memory_order_relaxed);
        fromNs = nowNs;
    }
    if (!device.ends) return true;
    return device.lasting.inSeconds
               ? static_cast<double>(nowNs - fromNs) < device.lasting.amount * 1e9
               : static_cast<double>(n - device.faultsFromCount.load(std::memory_order_relaxed)) <
                     device.lasting.amount;
}

// SMBus word transfers in bit-times, each byte with its acknowledge bit. A read is start,
// address+W, command, repeated start, address+R, two data bytes, stop; the chip puts its register
// on the wire once the second address byte is through. A write is start, address+W, command, two
// data bytes, stop; the chip takes the word at the stop.
constexpr int readBits = 1 + 9 + 9 + 1 + 9 + 9 + 9 + 1;  // 48
constexpr int readDataBits = 1 + 9 + 9 + 1 + 9;          // 29, where the data bytes begin
constexpr int writeBits = 1 + 9 + 9 + 9 + 9 + 1;         // 38

int64_t bitsNs(const Device &device, int bits) {
    return std::llround(device.bitNs * bits);
}

// Indexed by descriptor. Devices are never freed at exit: a tick may still read one.
constexpr int tableSize = 1024;
std::atomic<Device *> devices[tableSize];

Device *lookup(int fd) {
    if (fd < 0 || fd >= tableSize) return nullptr;
    return devices[fd].load(std::memory_order_acquire);
}

// A transfer nobody acknowledged, as the kernel reports it. Async-signal-safe.
int noAnswer() {
    errno = EREMOTEIO;
    return -1;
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
        // As a bus that is not there; the caller says so, with this reason.
        errno = ENODEV;
        return -1;
    }
    if (!light && (settings.hrv > 0.0 || settings.stressAt >= 0.0)) {
        VaryingFingertipLight::Rhythm rhythm;
        rhythm.bpm = settings.bpm;
        rhythm.rmssdMs = settings.hrv > 0.0 ? settings.hrv : 40.0;
        rhythm.stressAtS = settings.stressAt;
        rhythm.stressForS = settings.stressFor;
        rhythm.seed = settings.seed;
        light = std::make_unique<VaryingFingertipLight>(settings.lux, settings.depth, rhythm);
    }
    if (!light) light = std::make_unique<FingertipLight>(settings.lux, settings.bpm, settings.depth);

    const int64_t now = monotonic::nowNs();
    auto device = std::make_unique<Device>();
    if (devId == chipAddress) device->chip = std::make_unique<SimChip>(settings, std::move(light), now);
    device->failRead = settings.failRead;
    device->failWrite = settings.failWrite;
    device->bitNs = settings.bus > 0.0 ? 1e9 / settings.bus : 0.0;
    device->after = settings.failAfter;
    device->ends = settings.failEnds;
    device->lasting = settings.failFor;
    device->setupNs = now;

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

// The caller is held for the whole transfer, as i2c-dev's ioctl holds it on a real bus.
int SimBus::read(int fd, int reg) {
    // Runs in a tick: a table look-up, the chip's read and perhaps a sleep.
    Device *device = lookup(fd);
    if (device == nullptr || !device->chip) return noAnswer();
    const int64_t start = monotonic::nowNs();
    if (failsNow(*device, device->failRead, start)) return noAnswer();
    if (device->bitNs == 0.0) return device->chip->read(reg, start);
    const int value = device->chip->read(reg, start + bitsNs(*device, readDataBits));
    monotonic::sleepUntilNs(start + bitsNs(*device, readBits));
    return value;
}

int SimBus::write(int fd, int reg, int data) {
    Device *device = lookup(fd);
    if (device == nullptr || !device->chip) return noAnswer();
    int64_t now = monotonic::nowNs();
    if (failsNow(*device, device->failWrite, now)) return noAnswer();
    if (device->bitNs != 0.0) {
        now += bitsNs(*device, writeBits);
        monotonic::sleepUntilNs(now);
    }
    return device->chip->write(reg, static_cast<uint16_t>(data & 0xFFFF), now);
}

void SimBus::forget(int fd) {
    if (fd < 0 || fd >= tableSize) return;
    delete devices[fd].exchange(nullptr, std::memory_order_acq_rel);
}
