#pragma once

#include <cstdint>

#include "pulsemeter/SampleRing.h"

// What the main loop does with each sample the sampling tick left in the ring: times counted
// from the end of the first conversion, a failed read told apart from a count, and the run over
// once its seconds are in. The program and its replays share it, so a replay hands on what the
// program would.
class SampleFeed {
public:
    // Where the samples go, in the order the tick took them.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void conversion(uint16_t count, double t) = 0;
        virtual void readFailed(double t) = 0;
    };

    // seconds: of the meter's time the run lasts; 0 for no end.
    explicit SampleFeed(double seconds) : seconds(seconds) {}

    // Hands on what the ring holds. False once the run's seconds are in: the sample that ends
    // the run, and any after it, are not handed on.
    bool drain(SampleRing &ring, Sink &sink);

    // The meter's time 0 on the monotonic clock: the end of the first sample; 0 before it.
    int64_t originNs() const { return origin; }

private:
    double seconds;
    bool started = false;
    int64_t origin = 0;
};
