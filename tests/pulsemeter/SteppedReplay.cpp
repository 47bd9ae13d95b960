#include "tests/pulsemeter/SteppedReplay.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "pulsemeter/ConversionClock.h"
#include "pulsemeter/FingertipSampler.h"
#include "pulsemeter/FingertipSensor.h"
#include "pulsemeter/SampleRing.h"
#include "timer/SteppedClock.h"

namespace stepped {

namespace {

// LUMIRO_SIM for the replay's set-up, and as it was afterwards.
class SimEnvironment {
public:
    explicit SimEnvironment(const std::string &settings) {
        if (const char *old = std::getenv("LUMIRO_SIM")) before = old;
        setenv("LUMIRO_SIM", settings.c_str(), 1);
    }
    ~SimEnvironment() {
        if (before) {
            setenv("LUMIRO_SIM", before->c_str(), 1);
        } else {
            unsetenv("LUMIRO_SIM");
        }
    }
    SimEnvironment(const SimEnvironment &) = delete;
    SimEnvironment &operator=(const SimEnvironment &) = delete;

private:
    std::optional<std::string> before;
};

// Any fixed start will do; a second in, no time is near zero.
constexpr int64_t startNs = 1000000000;

}  // namespace

Replay replay(const std::string &tracePath, double seconds, const std::string &chip) {
    const SimEnvironment sim("trace=" + tracePath + ",rate=125" + chip);
    SteppedClock clock(startNs);
    Replay out;
    FingertipSensor sensor(nullptr);
    if (!sensor) {
        out.fault = sensor.setUpFault();
        return out;
    }
    const FingertipSensor::Setting setting = sensor.setUpForFingertip();
    out.sampleRate = setting.sampleRate();
    SampleRing ring;
    // Never armed: the replay ticks it, a poll period apart from the first tick on, as the timer would.
    FingertipSampler sampler(sensor, ring, setting.periodNs());
    const long pollNs = ConversionClock::pollPeriodNs(setting.periodNs());
    int64_t tickNs = clock.nowNs();
    // A chip that never gives a conversion ends the replay a minute on, with what came.
    const int64_t endNs = tickNs + static_cast<int64_t>((seconds + 60.0) * 1e9);
    bool first = true;
    int64_t originNs = 0;
    while (tickNs < endNs) {
        clock.advanceTo(tickNs);
        sampler.timerEvent();
        if (sampler.busTooSlow()) return out;
        tickNs += pollNs;
        // As the program's main loop takes them: times from the end of the first conversion.
        SampleRing::Sample s;
        while (ring.pop(s)) {
            if (first) {
                first = false;
                originNs = s.endNs;
            }
            const double t = static_cast<double>(s.endNs - originNs) * 1e-9;
            if (t >= seconds) return out;
            if (s.failed) {
                ++out.failedReads;
                continue;
            }
            out.conversions.push_back({s.count, t});
        }
    }
    return out;
}

}  // namespace stepped
