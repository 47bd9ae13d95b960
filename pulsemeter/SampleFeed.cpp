/*
 * Pops samples in order and hands each to the sink, timed from the first one's end.
 */
#include "pulsemeter/SampleFeed.h"

bool SampleFeed::drain(SampleRing &ring, Sink &sink) {
    SampleRing::Sample s;
    while (ring.pop(s)) {
        if (!started) {
            started = true;
            origin = s.endNs;
        }
        const double t = static_cast<double>(s.endNs - origin) * 1e-9;
        // This sample is already popped and so dropped; later ones stay in the ring.
        if (seconds > 0.0 && t >= seconds) return false;
        if (s.failed) {
            sink.readFailed(t);
        } else {
            sink.conversion(s.count, t);
        }
    }
    return true;
}
