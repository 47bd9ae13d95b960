#pragma once

#include "simulator/LightSource.h"

// Light through a fingertip: lux * (1 - depth * p(t)). Each beat, p rises to 1 at the systolic
// peak (more blood, less light), falls back, and shows a smaller diastolic wave after the notch.
class FingertipLight : public LightSource {
public:
    FingertipLight(double lux, double bpm, double depth);
    double lux(double seconds) const override;

    // The pulse shape over one beat, phase 0..1; its maximum, 1, is at the systolic peak.
    double pulse(double phase) const;

private:
    double rawPulse(double phase) const;

    double level;
    double beatsPerSecond;
    double depth;
    double scale;  // makes the systolic peak exactly 1
};
