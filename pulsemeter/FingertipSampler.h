#pragma once

#include <atomic>
#include <cstdint>

#include "pulsemeter/ConversionClock.h"
#include "pulsemeter/FingertipSensor.h"
#include "pulsemeter/SampleRing.h"
#include "timer/CppTimer.h"
#include "timer/SlowReads.h"

// Hands each conversion of the sensor to the main loop once, with the time it ended. The chip
// keeps its own time, so the sensor is read between five and six times a conversion and the
// conversion clock tells new counts from repeats. The conversions go through the ring.
class FingertipSampler : public CppTimer {
public:
    FingertipSampler(FingertipSensor &sensor, SampleRing &ring, long conversionNs);
    ~FingertipSampler() override;

    // Starts reading, from now on.
    void startPolling() { start(ConversionClock::pollPeriodNs(conversionNs)); }

    void timerEvent() override;

    // The bus took longer to read than the polls are apart, for a second on end: the sampler has
    // said so on standard error and stopped, so the main loop gets its time back and ends the run.
    bool busTooSlow() const { return tooSlow.load(); }

private:
    FingertipSensor &sensor;
    SampleRing &ring;
    long conversionNs;
    ConversionClock clock;
    SlowReads slowReads;
    std::atomic<bool> tooSlow{false};
};
