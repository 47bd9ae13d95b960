#pragma once

#include <cstdint>

#include "pulsemeter/ConversionClock.h"
#include "pulsemeter/FingertipSensor.h"
#include "pulsemeter/SampleRing.h"
#include "timer/CppTimer.h"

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

private:
    FingertipSensor &sensor;
    SampleRing &ring;
    long conversionNs;
    ConversionClock clock;
};
