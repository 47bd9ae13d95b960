#include "SimChip.h"

#include <cmath>
#include <utility>

namespace {

constexpr int64_t nsPerMs = 1000000;
constexpr double stepSeconds = 0.001;  // the light is sampled every ms of a window

// Lux per count: 1.8432 at gain 1/8 and 25 ms, inversely proportional to gain and time.
double luxPerCount(int integrationMillis, double gain) {
    return 1.8432 * (25.0 / integrationMillis) * (0.125 / gain);
}

uint16_t saturate(double counts) {
    if (!(counts > 0.0)) return 0;
    if (counts >= 65535.0) return 65535;
    return static_cast<uint16_t>(counts);
}

// Clears the flag on every path out of an access.
class BusyGuard {
public:
    explicit BusyGuard(std::atomic<bool> &flag)
        : flag(flag), owned(!flag.exchange(true, std::memory_order_acquire)) {}
    ~BusyGuard() {
        if (owned) flag.store(false, std::memory_order_release);
    }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;
    bool owns() const { return owned; }

private:
    std::atomic<bool> &flag;
    bool owned;
};

}  // namespace

SimChip::SimChip(const SimSettings &settings, std::unique_ptr<LightSource> light, int64_t setupNs)
    : light(std::move(light)),
      noise(settings.seed),
      noiseSigma(settings.noise),
      whitePerCount(settings.white),
      setupNs(setupNs),
      cycleStartNs(setupNs) {}

int SimChip::integrationMs(uint16_t conf) {
    switch ((conf >> CONF_IT_SHIFT) & 0xF) {
        case 0x0:
            return 100;
        case 0x1:
            return 200;
        case 0x2:
            return 400;
        case 0x3:
            return 800;
        case 0x8:
            return 50;
        case 0xC:
            return 25;
        default:
            return 100;
    }
}

double SimChip::gain(uint16_t conf) {
    static constexpr double gains[] = {1.0, 2.0, 0.125, 0.25};
    return gains[(conf >> CONF_GAIN_SHIFT) & 0x3];
}

int SimChip::powerSavingWaitMs(uint16_t psm) {
    if ((psm & PSM_EN) == 0) return 0;
    return 500 << ((psm >> PSM_SHIFT) & 0x3);
}

void SimChip::catchUp(int64_t nowNs) {
    // Runs in a tick: arithmetic only. Only the newest completed window is worked out, once.
    if (!measuring()) return;
    const int itMs = integrationMs(conf);
    const int64_t integration = itMs * nsPerMs;
    const int64_t period = integration + powerSavingWaitMs(psm) * nsPerMs;
    const int64_t elapsed = nowNs - cycleStartNs;
    if (elapsed < integration) return;
    const auto completed = static_cast<uint64_t>((elapsed - integration) / period) + 1;
    if (completed == conversionsDone) return;
    conversionsDone = completed;
    convert(cycleStartNs + static_cast<int64_t>(completed - 1) * period, itMs);
}

void SimChip::convert(int64_t startNs, int itMs) {
    // Runs in a tick: the mean light over the window, from one sample per ms.
    const double t0 = static_cast<double>(startNs - setupNs) * 1e-9;
    double sum = 0.0;
    for (int i = 0; i < itMs; ++i) sum += light->lux(t0 + (i + 0.5) * stepSeconds);
    double counts = (sum / itMs) / luxPerCount(itMs, gain(conf));
    if (noiseSigma > 0.0) counts += noise.next(noiseSigma);
    const uint16_t als = saturate(std::floor(counts));
    alsCount.store(als, std::memory_order_relaxed);
    whiteCount.store(saturate(std::floor(whitePerCount * std::floor(counts))), std::memory_order_relaxed);
    if (conf & CONF_INT_EN) {
        if (als > thresholdHigh) interrupt |= INT_TH_HIGH;
        if (als < thresholdLow) interrupt |= INT_TH_LOW;
    }
}

void SimChip::restart(int64_t nowNs) {
    cycleStartNs = nowNs;
    conversionsDone = 0;
}

int SimChip::read(int reg, int64_t nowNs) {
    // Runs in a tick: no allocation, no waiting.
    BusyGuard guard(busy);
    if (!guard.owns()) {
        if (reg == ALS) return alsCount.load(std::memory_order_relaxed);
        if (reg == WHITE) return whiteCount.load(std::memory_order_relaxed);
        return -1;  // the bus is in use by the access this read interrupted
    }
    catchUp(nowNs);
    switch (reg) {
        case ALS_CONF:
            return conf;
        case ALS_WH:
            return thresholdHigh;
        case ALS_WL:
            return thresholdLow;
        case POWER_SAVING:
            return psm;
        case ALS:
            return alsCount.load(std::memory_order_relaxed);
        case WHITE:
            return whiteCount.load(std::memory_order_relaxed);
        case ALS_INT: {
            // Reading the status clears it, as on the chip.
            const uint16_t status = interrupt;
            interrupt = 0;
            return status;
        }
        default:
            return -1;
    }
}

int SimChip::write(int reg, uint16_t value, int64_t nowNs) {
    BusyGuard guard(busy);
    if (!guard.owns()) return -1;
    if (reg < ALS_CONF || reg > ALS_INT) return -1;
    // Windows that ended before this write count with the old settings.
    catchUp(nowNs);
    switch (reg) {
        case ALS_CONF: {
            const uint16_t timing =
                static_cast<uint16_t>(0x0F << CONF_IT_SHIFT | 0x3 << CONF_GAIN_SHIFT | CONF_SD);
            const bool changed = ((conf ^ value) & timing) != 0;
            conf = value;
            // A new gain, time or power-on starts a fresh window; the counts stay until it ends.
            if (changed) restart(nowNs);
            break;
        }
        case ALS_WH:
            thresholdHigh = value;
            break;
        case ALS_WL:
            thresholdLow = value;
            break;
        case POWER_SAVING:
            if (value != psm) restart(nowNs);
            psm = value;
            break;
        default:
            break;  // the count and status registers are read-only; the chip ignores the write
    }
    return 0;
}
