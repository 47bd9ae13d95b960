#include "pulsemeter/BeatAmplitude.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double fadeS = 1.0;      // time constant of the memory fading in a silence
constexpr double patienceS = 2.0;  // of silence (at least; twice the expected interval) before it fades
constexpr double riseUp = 0.5;     // how fast the memory follows larger beats
constexpr double riseDown = 0.25;  // and smaller ones
constexpr double riseClamp = 3.0;  // an artefact counts at most this many typical beats
constexpr double outlier = 1.5;    // times the typical rise: more than a resting pulse changes in a beat
constexpr int confirmWithin = 2;   // beats of the usual size after a large rise, before it is dropped
}  // namespace

BeatAmplitude::BeatAmplitude(double sampleRate) : decay(std::exp(-1.0 / (fadeS * sampleRate))) {}

void BeatAmplitude::tick(double silenceS, double expectedS) {
    if (typical > 0.0 && silenceS > std::max(patienceS, 2.0 * expectedS)) {
        typical *= decay;
        // Faded, it no longer knows the pulse: the beats that come back set it again.
        held = 0.0;
        learnt = 0;
    }
}

void BeatAmplitude::learn(double rise, bool rhythmKnown) {
    if (typical == 0.0) {
        typical = rise;
        learnt = 1;
        return;
    }
    // A pulse grown stronger stays so: a large rise counts once a second one comes, though a
    // dicrotic wave be taken between. A movement, or two upstrokes run together, is one large rise
    // among beats of the usual size (one beat is no usual size yet). Before a rhythm is known the
    // rise alone finds the beats after it; in a rhythm they are also looked for on time.
    const bool large = !rhythmKnown && learnt >= 2 && rise > outlier * typical;
    if (large && held == 0.0) {
        held = rise;
        heldFor = 0;
        return;
    }
    if (large) {
        follow(held);
        held = 0.0;
    } else if (held > 0.0 && ++heldFor >= confirmWithin) {
        held = 0.0;
    }
    follow(rise);
    if (learnt < 2) ++learnt;
}

void BeatAmplitude::follow(double rise) {
    const double r = std::min(rise, riseClamp * typical);
    typical += (r > typical ? riseUp : riseDown) * (r - typical);
}
