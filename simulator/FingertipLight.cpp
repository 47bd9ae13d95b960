#include "simulator/FingertipLight.h"

#include <cmath>

namespace {

// Phases within a beat and widths (fractions of a beat) of the two waves.
constexpr double systolicPhase = 0.20;
constexpr double systolicWidth = 0.07;
constexpr double diastolicPhase = 0.55;
constexpr double diastolicWidth = 0.10;
constexpr double diastolicHeight = 0.35;

double wave(double phase, double centre, double width) {
    // Distance on the circle of one beat, so the shape joins smoothly from beat to beat.
    double d = phase - centre;
    d -= std::floor(d + 0.5);
    return std::exp(-0.5 * (d / width) * (d / width));
}

}  // namespace

FingertipLight::FingertipLight(double lux, double bpm, double depth)
    : level(lux), beatsPerSecond(bpm / 60.0), depth(depth), scale(1.0) {
    scale = 1.0 / rawPulse(systolicPhase);
}

double FingertipLight::rawPulse(double phase) const {
    return wave(phase, systolicPhase, systolicWidth) +
           diastolicHeight * wave(phase, diastolicPhase, diastolicWidth);
}

double FingertipLight::pulse(double phase) const {
    return scale * rawPulse(phase);
}

double FingertipLight::lux(double seconds) const {
    // Runs in a tick: arithmetic only.
    if (depth == 0.0) return level;
    const double beats = seconds * beatsPerSecond;
    return level * (1.0 - depth * pulse(beats - std::floor(beats)));
}
