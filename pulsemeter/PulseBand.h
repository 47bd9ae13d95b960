#pragma once

#include "bandpass/Iir.h"

// The pulse's band of the light: band-passed to 0.5..4 Hz (the pulse from 30 to 240 bpm, with the
// breathing and the finger's slow drift kept well down, and without the sensor and camera noise
// above, which carries no beat), inverted (more blood, less light) and scaled by the mean light,
// so amplitudes are fractions of the light. Fixed storage, no allocation.
class PulseBand {
public:
    static constexpr double lowHz = 0.5;
    static constexpr double highHz = 4.0;

    using Filter = Iir::Butterworth::BandPass<2, Iir::DirectFormI>;

    explicit PulseBand(double sampleRate);
    PulseBand(const PulseBand &) = delete;
    PulseBand &operator=(const PulseBand &) = delete;

    // One sensor count; the band-passed light as a fraction of the mean light, more blood higher.
    double add(double count);
    // The mean light the band is scaled by, counts (at least one).
    double meanLight() const;

    // How much of white noise's standard deviation the band lets through at this sample rate:
    // the root of its impulse response's energy.
    static double whiteNoiseGain(double sampleRate);

private:
    Filter filter;
    double meanAlpha;
    bool started = false;
    double firstCount = 0.0;
    double meanCount = 0.0;
};
