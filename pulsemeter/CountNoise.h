#pragma once

#include <cstdint>

// The count noise of the sensor, and how much of it the pulse band lets through, from the second
// difference of the counts: the slow light and the pulse all but vanish from it, the count noise
// (and the counts' steps) stays, with six times its variance. A step of the light (a finger put
// down) is no noise: one sample moves the estimate by a few times at most. No allocation.
class CountNoise {
public:
    explicit CountNoise(double sampleRate);

    void add(double count);
    // The count noise left in the pulse band, counts (standard deviation).
    double inBand() const;

private:
    double alpha;
    double bandGain;  // of white count noise through the band-pass, in standard deviation
    uint64_t samples = 0;
    double lastCount = 0.0;
    double countBefore = 0.0;
    double curvatureSquare = 0.0;  // mean of the counts' second difference squared
};
