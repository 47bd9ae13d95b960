#pragma once

#include <cstddef>
#include <cstdint>

// The pulse's period the light itself repeats with: once a second, the normalised
// autocorrelation of the band-passed light over the last seconds at every lag from 220 to
// 30 bpm. The period is the first peak nearly as high as the best (a rhythm repeats at two and
// three periods too), when the best is high enough to be clear. It paces the detector until the
// rhythm is known, so a dicrotic wave or a ripple between beats is not taken for a beat of its
// own. Fixed storage, no allocation.
class LightPeriod {
public:
    explicit LightPeriod(double sampleRate);

    // One sample of the band-passed light.
    void add(double band);
    // Seconds; 0 while the light shows no clear period.
    double periodS() const { return period; }

private:
    static constexpr std::size_t window = 512;  // samples of the light searched for its period

    void find();

    double rate;
    double levelAlpha;
    double meanSquare = 0.0;     // of the band-passed light, over about a second
    double recent[window] = {};  // the band-passed light against its swing
    std::size_t searched;        // samples of it searched: a few seconds, within the window
    uint64_t samples = 0;
    double period = 0.0;
};
