#include "pulsemeter/FingertipSampler.h"

#include "timer/MonotonicClock.h"

FingertipSampler::FingertipSampler(FingertipSensor &sensor, SampleRing &ring, long conversionNs)
    : sensor(sensor),
      ring(ring),
      conversionNs(conversionNs),
      clock(conversionNs),
      slowReads(ConversionClock::pollPeriodNs(conversionNs)) {}

FingertipSampler::~FingertipSampler() {
    stop();
}

void FingertipSampler::timerEvent() {
    // Runs in a tick: one bus read, the clock's arithmetic and a few ring slots; no allocation, no output.
    const int64_t before = monotonic::nowNs();
    const uint16_t count = sensor.getALS();
    const int64_t after = monotonic::nowNs();
    if (slowReads.outlasted(before, after)) {
        disarm();
        slowReads.note();
        tooSlow.store(true);
        return;
    }
    if (sensor.lastReadFailed()) {
        // The 65535 of a failed read is no count: the clock does not see it, the meter is told.
        // The clock starts again too, so the conversions the chip made meanwhile are not handed
        // on as repeats of the last count read before the fault.
        ring.push({0, after, true});
        clock = ConversionClock(conversionNs);
        return;
    }
    ConversionClock::Conversion done[ConversionClock::maxPerRead];
    const std::size_t n = clock.read(count, before, after, done);
    // A full ring (the main loop held up for seconds) drops the conversion; the meter sees the
    // gap in the times.
    for (std::size_t i = 0; i < n; ++i) ring.push({done[i].count, done[i].endNs});
}
