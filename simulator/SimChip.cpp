#include "SimChip.h"

#include <cmath>
#include <utility>

namespace {

constexpr int64_t nsPerMs = 1000000;
constexpr double stepSeconds = 0.001;  // the light is sampled every ms of a window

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
    // Runs in a tick: a look-up in the chip's table of codes.
    const uint16_t code = conf & veml::CONF_IT_MASK;
    for (const veml::IntegrationTime &entry : veml::integrationTimes) {
        if (entry.code == code) return entry.ms;
    }
    return 100;  // the codes the datasheet leaves undefined
}

double SimChip::gain(uint16_t conf) {
    // Runs in a tick: the two gain bits have a code for each of their four values.
    const uint16_t code = conf & veml::CONF_GAIN_MASK;
    for (const veml::Gain &entry : veml::gains) {
        if (entry.code == code) return entry.factor;
    }
    return 1.0;
}

int SimChip::powerSavingWaitMs(uint16_t psm) {
    if ((psm & veml::PSM_EN) == 0) return 0;
    return veml::PSM_BASE_WAIT_MS << ((psm & veml::PSM_MODE_MASK) >> veml::PSM_MODE_SHIFT);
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
    double counts = (sum / itMs) / veml::luxPerCount(gain(conf), itMs);
    if (noiseSigma > 0.0) counts += noise.next(noiseSigma);
    const uint16_t als = veml::toCount(std::floor(counts));
    alsCount.store(als, std::memory_order_relaxed);
    whiteCount.store(veml::toCount(std::floor(whitePerCount * std::floor(counts))),
                     std::memory_order_relaxed);
    if (conf & veml::CONF_INT_EN) {
        if (als > thresholdHigh) interrupt |= veml::INT_TH_HIGH;
        if (als < thresholdLow) interrupt |= veml::INT_TH_LOW;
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
        if (reg == veml::ALS) return alsCount.load(std::memory_order_relaxed);
        if (reg == veml::WHITE) return whiteCount.load(std::memory_order_relaxed);
        return -1;  // the bus is in use by the access this read interrupted
    }
    catchUp(nowNs);
    switch (reg) {
        case veml::ALS_CONF:
            return conf;
        case veml::ALS_WH:
            return thresholdHigh;
        case veml::ALS_WL:
            return thresholdLow;
        case veml::POWER_SAVING:
            return psm;
        case veml::ALS:
            return alsCount.load(std::memory_order_relaxed);
        case veml::WHITE:
            return whiteCount.load(std::memory_order_relaxed);
        case veml::ALS_INT: {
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
    if (reg < 0 || reg >= veml::REGISTER_COUNT) return -1;
    // Windows that ended before this write count with the old settings.
    catchUp(nowNs);
    switch (reg) {
        case veml::ALS_CONF: {
            constexpr uint16_t timing = veml::CONF_IT_MASK | veml::CONF_GAIN_MASK | veml::CONF_SD;
            const bool changed = ((conf ^ value) & timing) != 0;
            conf = value;
            // A new gain, time or power-on starts a fresh window; the counts stay until it ends.
            if (changed) restart(nowNs);
            break;
        }
        case veml::ALS_WH:
            thresholdHigh = value;
            break;
        case veml::ALS_WL:
            thresholdLow = value;
            break;
        case veml::POWER_SAVING:
            if (value != psm) restart(nowNs);
            psm = value;
            break;
        default:
            break;  // the count and status registers are read-only; the chip ignores the write
    }
    return 0;
}
