// pulsemeter: the beat-to-beat pulse from a fingertip on the VEML6030.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "pulsemeter/BeatReport.h"
#include "pulsemeter/EarlierBeats.h"
#include "pulsemeter/FingertipSampler.h"
#include "pulsemeter/FingertipSensor.h"
#include "pulsemeter/Options.h"
#include "pulsemeter/ProgramSink.h"
#include "pulsemeter/PulseMeter.h"
#include "pulsemeter/SampleFeed.h"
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
// conversions of the run are in.
void run(const StopRequest &stop, const FingertipSampler &sampler, SampleRing &ring, SampleFeed &feed,
         SampleFeed::Sink &sink) {
    for (;;) {
        if (!feed.drain(ring, sink)) return;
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
    // An earlier run's beats are never written over; one that cannot be kept stops this run.
    if (!EarlierBeats::keep(csvFile)) return 1;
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
        SampleFeed feed(options.seconds);
        ProgramSink sink(meter, report, samples.get(), stress.get());
        run(stop, sampler, ring, feed, sink);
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
