#include "pulsemeter/BeatAmplitude.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double fadeS = 1.0;      // time constant of the memory fading in a silence
constexpr double patienceS = 2.0;  // of silence (at least; twice the expected interval) before it fades
constexpr double riseUp = 0.5;     // how fast the memory follows larger beats
constexpr double riseDown = 0.25;  // and smaller ones
constexpr double riseClamp = 3.0;  // an artefact counts at most this many typical beats
}  // namespace

BeatAmplitude::BeatAmplitude(double sampleRate) : decay(std::exp(-1.0 / (fadeS * sampleRate))) {}

void BeatAmplitude::tick(double silenceS, double expectedS) {
    if (typical > 0.0 && silenceS > std::max(patienceS, 2.0 * expectedS)) typical *= decay;
}

void BeatAmplitude::learn(double rise) {
    if (typical == 0.0) {
        typical = rise;
        return;
    }
    const double r = std::min(rise, riseClamp * typical);
    typical += (r > typical ? riseUp : riseDown) * (r - typical);
}
