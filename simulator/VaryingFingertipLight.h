#pragma once

#include <cstdint>

#include "simulator/FingertipLight.h"
#include "simulator/LightSource.h"

// A fingertip whose heart varies from beat to beat, for the stress figure: each interval is the
// rate's own plus a breathing rhythm (respiratory sinus arrhythmia at 0.25 Hz, three quarters of
// the successive differences' power) and an irregular part (the rest), sized so that the RMSSD
// of the intervals is `rmssdMs`. A stress phase may follow a rest: from stressAtS on, for
// stressForS, the rate rises by stressBpm and the RMSSD halves, each over a 10 s ramp, as
// the vagal brake is let off and put back. The same seed gives the same beats.
class VaryingFingertipLight : public LightSource {
public:
    struct Rhythm {
        double bpm = 72.0;
        double rmssdMs = 40.0;
        double stressAtS = -1.0;  // < 0: no stress phase
        double stressForS = 0.0;  // 0: to the end
        double stressBpm = 15.0;
        uint64_t seed = 1;
    };
    static constexpr double breathingHz = 0.25;
    static constexpr double rampS = 10.0;

    VaryingFingertipLight(double lux, double depth, const Rhythm &rhythm);
    double lux(double seconds) const override;

    // How far into the stress phase the heart is at t: 0 at rest, 1 under stress.
    double stressShare(double t) const;
    // The interval of the beat starting at t, seconds, with beat index k.
    double interval(double t, uint64_t k) const;

private:
    double level;
    double depth;
    Rhythm rhythm;
    FingertipLight shape;  // the pulse's form over one beat
    // The beat last walked to: lux is asked for times that only move on, so each call steps a
    // beat or none. Arithmetic only; a time before it walks again from the start.
    mutable double beatStart = 0.0;
    mutable double beatLength = 0.0;
    mutable uint64_t beatIndex = 0;
};
