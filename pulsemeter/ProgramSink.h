#pragma once

#include <cstdint>

#include "pulsemeter/BeatReport.h"
#include "pulsemeter/PulseMeter.h"
#include "pulsemeter/SampleFeed.h"
#include "pulsemeter/SampleLog.h"
#include "pulsemeter/StressSession.h"

// Where the program's samples go: the meter, the report's count of failed reads, and the sample
// log and the stress session when the run has them.
class ProgramSink : public SampleFeed::Sink {
public:
    ProgramSink(PulseMeter &meter, BeatReport &report, SampleLog *samples, StressSession *stress)
        : meter(meter), report(report), samples(samples), stress(stress) {}

    void conversion(uint16_t count, double t) override;
    void readFailed(double t) override;

private:
    PulseMeter &meter;
    BeatReport &report;
    SampleLog *samples;
    StressSession *stress;
};
