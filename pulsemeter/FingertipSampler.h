#pragma once

#include <cstdint>

#include "CppTimer.h"
#include "FingertipSensor.h"
#include "SampleRing.h"

// Reads each new conversion of the sensor once: a tick every integration time,
// half a period after the chip's conversions, so a tick never races the
// conversion it reads. The counts go to the main loop through the ring.
class FingertipSampler : public CppTimer {
public:
    FingertipSampler(FingertipSensor &sensor, SampleRing &ring);
    ~FingertipSampler() override;

    // Waits for the middle of a conversion period, then ticks once a period.
    void startInPhase(long periodNs, int64_t conversionsStartNs);

    void timerEvent() override;

private:
    FingertipSensor &sensor;
    SampleRing &ring;
    uint32_t missed = 0;  // periods not handed on because the ring was full
};
