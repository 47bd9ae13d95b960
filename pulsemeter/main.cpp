// pulsemeter: the beat-to-beat pulse from a fingertip on the VEML6030.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "pulsemeter/BeatReport.h"
#include "pulsemeter/FingertipSampler.h"
#include "pulsemeter/FingertipSensor.h"
#include "pulsemeter/Options.h"
#include "pulsemeter/PulseMeter.h"
#include "pulsemeter/SampleLog.h"
#include "pulsemeter/SampleRing.h"
#include "pulsemeter/StopRequest.h"
#include "pulsemeter/StressSession.h"
#include "tickio/Diagnostic.h"
#include "tickio/StandardDescriptors.h"
#include "timer/MonotonicClock.h"

namespace {

constexpr const char *csvFile = "beats.csv";
// Work comes only with a tick or a stop signal, and either cuts the sleep short, so the loop
// wakes no more often than the sampler does. One that lands just before the sleep starts
// waits for the next tick.
constexpr time_t loopSleepS = 1;

// Feeds the meter until a stop is asked for, the sampler stops on a bus too slow for it, or the
// conversions of the run are in. Times count from the end of the first conversion. Reads the bus
// failed are the report's to say; the meter only starts its rhythm again after them. Each sample
// also goes to the sample log, when there is one.
void run(const StopRequest &stop, const FingertipSampler &sampler, SampleRing &ring, PulseMeter &meter,
         BeatReport &report, double seconds, SampleLog *samples, StressSession *stress) {
    bool first = true;
    int64_t originNs = 0;
    for (;;) {
        SampleRing::Sample s;
        while (ring.pop(s)) {
            if (first) {
                first = false;
                originNs = s.endNs;
            }
            const double t = static_cast<double>(s.endNs - originNs) * 1e-9;
            if (seconds > 0.0 && t >= seconds) return;
            if (s.failed) {
                report.readFailed();
                meter.readFailed();
                continue;
            }
            report.readSucceeded();
            meter.add(s.count, t);
            if (samples != nullptr) samples->add(t, s.count);
            if (stress != nullptr) stress->at(t);
        }
        if (stop.requested() || sampler.busTooSlow()) return;
        const timespec pause{loopSleepS, 0};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    CppTimer::ignoreSignalUntilHandled();
    openMissingStandardDescriptors();
    ignoreFileSizeSignal();
    Options options;
    try {
        options = Options::parse(argc, argv);
    } catch (const std::invalid_argument &e) {
        return cli::refuse(Options::program, e.what());
    }
    if (options.standard != cli::Standard::none) return cli::answer(Options::program, options.standard);

    StopRequest stop;
    FingertipSensor sensor(options.verbose ? &std::cerr : nullptr);
    if (!sensor) {
        diagnostic::noteText(sensor.setUpFault());
        return 1;
    }
    const FingertipSensor::Setting setting = sensor.setUpForFingertip();
    BeatReport report(csvFile);
    std::unique_ptr<StressSession> stress;
    if (!options.user.empty()) {
        StressSession::Settings settings;
        settings.store = options.store;
        settings.user = options.user;
        settings.baselineS = options.baselineS;
        settings.startUnix = static_cast<long long>(std::time(nullptr));
        stress = std::make_unique<StressSession>(settings, report);
        if (!stress->ready()) return 1;
    }
    PulseMeter meter(setting.sampleRate(), stress ? static_cast<PulseListener &>(*stress) : report);
    std::unique_ptr<SampleLog> samples;
    if (!options.samples.empty()) samples = std::make_unique<SampleLog>(options.samples);
    SampleRing ring;
    try {
        FingertipSampler sampler(sensor, ring, setting.periodNs());
        sampler.startPolling();
        run(stop, sampler, ring, meter, report, options.seconds, samples.get(), stress.get());
        // Said by the sampler when it stopped.
        if (sampler.busTooSlow()) return 1;
    } catch (const char *failure) {
        diagnostic::noteText(failure);
        return 1;
    }
    // A rest cut short by Ctrl-C keeps no baseline: it was not the rest asked for. The run went on
    // without the lines it could not keep; its status tells they are missing.
    const int figureStatus = stress ? stress->finish(!stop.requested()) : 0;
    return report.linesLost() || (samples && samples->linesLost()) ? 1 : figureStatus;
}
