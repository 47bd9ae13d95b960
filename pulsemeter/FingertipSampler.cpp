#include "FingertipSampler.h"

#include "MonotonicClock.h"

FingertipSampler::FingertipSampler(FingertipSensor &sensor, SampleRing &ring) : sensor(sensor), ring(ring) {}

FingertipSampler::~FingertipSampler() {
    stop();
}

void FingertipSampler::startInPhase(long periodNs, int64_t conversionsStartNs) {
    const int64_t now = monotonic::nowNs();
    const int64_t periods = now > conversionsStartNs ? (now - conversionsStartNs) / periodNs + 1 : 1;
    monotonic::sleepUntilNs(conversionsStartNs + periods * periodNs + periodNs / 2);
    start(periodNs);
}

void FingertipSampler::timerEvent() {
    // Runs in a tick: one bus read and one ring slot, no allocation, no output.
    const uint16_t count = sensor.getALS();
    uint32_t periods = missed + static_cast<uint32_t>(periodsThisTick());
    if (periods > 0xFFFF) periods = 0xFFFF;
    if (ring.push({count, static_cast<uint16_t>(periods)})) {
        missed = 0;
    } else {
        missed = periods;
    }
}
