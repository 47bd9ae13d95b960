#include "simulator/SimChip.h"

#include <cmath>
#include <utility>

namespace {

constexpr int64_t nsPerMs = 1000000;
constexpr double wanderPeriodS = 100.0;  // one slow swing of the chip's clock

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
      clockRatio(settings.clock),
      wander(settings.wander),
      windowStartNs(setupNs) {}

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

int64_t SimChip::paced(int64_t nominalNs, int64_t startNs) const {
    // Runs in a tick: arithmetic only.
    double ratio = clockRatio;
    if (wander > 0.0) {
        const double t = static_cast<double>(startNs - setupNs) * 1e-9;
        ratio *= 1.0 + wander * std::sin(2.0 * M_PI * t / wanderPeriodS);
    }
    return static_cast<int64_t>(std::llround(static_cast<double>(nominalNs) * ratio));
}

void SimChip::catchUp(int64_t nowNs) {
    // Runs in a tick: arithmetic only. Only the newest completed window is worked out, once,
    // unless the threshold interrupt is on: then every window is, as each may raise a flag that
    // stays until the status is read, whether or not a read saw its count.
    if (!measuring()) return;
    const int itMs = integrationMs(conf);
    const int64_t nominalPeriod = (itMs + powerSavingWaitMs(psm)) * nsPerMs;
    // After a long pause in the reads, skip ahead whole periods at the present pace, so a tick
    // never walks through hours of windows one by one (nor looks at their light for a flag).
    const int64_t period = paced(nominalPeriod, windowStartNs);
    const int64_t behind = (nowNs - windowStartNs) / period;
    if (behind > 64) windowStartNs += (behind - 2) * period;
    const bool everyWindow = (conf & veml::CONF_INT_EN) != 0;
    bool completed = false;
    int64_t lastStart = 0;
    int64_t lastLength = 0;
    for (;;) {
        const int64_t length = paced(itMs * nsPerMs, windowStartNs);
        if (nowNs - windowStartNs < length) break;
        if (everyWindow && completed) convert(lastStart, lastLength, itMs);
        completed = true;
        lastStart = windowStartNs;
        lastLength = length;
        windowStartNs += paced(nominalPeriod, windowStartNs);
    }
    if (completed) convert(lastStart, lastLength, itMs);
}

void SimChip::convert(int64_t startNs, int64_t lengthNs, int itMs) {
    // Runs in a tick: the light gathered over the window, from one sample per nominal ms.
    const double t0 = static_cast<double>(startNs - setupNs) * 1e-9;
    const double step = static_cast<double>(lengthNs) * 1e-9 / itMs;
    double sum = 0.0;
    for (int i = 0; i < itMs; ++i) sum += light->lux(t0 + (i + 0.5) * step);
    const double gathered = static_cast<double>(lengthNs) / static_cast<double>(itMs * nsPerMs);
    double counts = (sum / itMs) * gathered / veml::luxPerCount(gain(conf), itMs);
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
    windowStartNs = nowNs;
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
