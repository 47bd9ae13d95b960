#include "tests/pulsemeter/SteppedReplay.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "pulsemeter/ConversionClock.h"
#include "pulsemeter/FingertipSampler.h"
#include "pulsemeter/FingertipSensor.h"
#include "pulsemeter/PulseMeter.h"
#include "pulsemeter/SampleFeed.h"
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

// Keeps what the feed hands on.
class Recorder : public SampleFeed::Sink {
public:
    explicit Recorder(Replay &out) : out(out) {}
    void conversion(uint16_t count, double t) override {
        out.readings.push_back({count, t, false});
        out.conversions.push_back({count, t});
    }
    void readFailed(double t) override { out.readings.push_back({0, t, true}); }

private:
    Replay &out;
};

// Any fixed start will do; a second in, no time is near zero.
constexpr int64_t startNs = 1000000000;

}  // namespace

Replay replaySim(const std::string &settings, double seconds, double leadS,
                 const std::vector<Stall> &stalls) {
    const SimEnvironment sim(settings);
    SteppedClock clock(startNs);
    Replay out;
    FingertipSensor sensor(nullptr);
    if (!sensor) {
        out.fault = sensor.setUpFault();
        return out;
    }
    clock.advanceTo(startNs + static_cast<int64_t>(leadS * 1e9));
    const FingertipSensor::Setting setting = sensor.setUpForFingertip();
    out.sampleRate = setting.sampleRate();
    SampleRing ring;
    // Never armed: the replay ticks it, a poll period apart from the first tick on, as the timer would.
    FingertipSampler sampler(sensor, ring, setting.periodNs());
    const long pollNs = ConversionClock::pollPeriodNs(setting.periodNs());
    SampleFeed feed(seconds);
    Recorder recorder(out);
    int64_t tickNs = clock.nowNs();
    // A chip that never gives a conversion ends the replay a minute on, with what came.
    const int64_t endNs = tickNs + static_cast<int64_t>((seconds + 60.0) * 1e9);
    auto lightNs = [](double s) { return startNs + static_cast<int64_t>(s * 1e9); };
    auto stall = stalls.begin();
    while (tickNs < endNs) {
        int64_t atNs = tickNs;
        while (stall != stalls.end() && lightNs(stall->atS + stall->forS) <= atNs) ++stall;
        if (stall != stalls.end() && lightNs(stall->atS) <= atNs) {
            // The ticks due while held up come as one, when it ends.
            atNs = lightNs(stall->atS + stall->forS);
            while (tickNs + pollNs <= atNs) tickNs += pollNs;
            ++stall;
        }
        clock.advanceTo(atNs);
        sampler.timerEvent();
        if (sampler.busTooSlow()) break;
        tickNs += pollNs;
        if (!feed.drain(ring, recorder)) break;
    }
    out.lightAtStartS = static_cast<double>(feed.originNs() - startNs) * 1e-9;
    return out;
}

Replay replay(const std::string &tracePath, double seconds, const std::string &chip, double leadS) {
    return replaySim("trace=" + tracePath + ",rate=125" + chip, seconds, leadS);
}

Replay replayLight(const std::function<double(double)> &lux, double seconds, const std::string &dir,
                   const std::string &chip, double leadS, const std::vector<Stall> &stalls) {
    constexpr double rate = 1000.0;
    const std::string path = dir + "/light.txt";
    {
        const std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "w"), &std::fclose);
        if (!file) return {};
        // Past the set-up and the lead, so the trace never starts over within the replay.
        const auto n = static_cast<std::size_t>((seconds + leadS + 5.0) * rate);
        for (std::size_t i = 0; i < n; ++i)
            std::fprintf(file.get(), "%.4f\n", lux((static_cast<double>(i) + 0.5) / rate));
    }
    char settings[64];
    std::snprintf(settings, sizeof settings, ",rate=%g", rate);
    return replaySim("trace=" + path + settings + chip, seconds, leadS, stalls);
}

void feed(SampleFeed::Sink &sink, const Replay &replay) {
    for (const Replay::Reading &r : replay.readings) {
        if (r.failed) {
            sink.readFailed(r.t);
        } else {
            sink.conversion(r.count, r.t);
        }
    }
}

RecordedReport metered(const Replay &replay, bool onLightClock) {
    RecordedReport report;
    PulseMeter meter(replay.sampleRate, report);
    feed(meter, report, replay);
    if (!onLightClock) return report;
    const double shift = replay.lightAtStartS;
    for (BeatInfo &b : report.beats) b.timeS += shift;
    for (std::vector<double> *times : {&report.hrvAt, &report.noFingerAt, &report.noPulseAt})
        for (double &t : *times) t += shift;
    report.now += shift;
    return report;
}

}  // namespace stepped
