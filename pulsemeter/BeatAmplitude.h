#pragma once

// The recent beats' amplitude (their upstrokes' rise, a fraction of the light): it follows larger
// beats faster than smaller ones, counts an artefact as a few beats at most (before a rhythm is
// known, a rise far above the rest only once the next beat is as large), and fades in a silence,
// so a pulse grown weaker is found again. No allocation.
class BeatAmplitude {
public:
    explicit BeatAmplitude(double sampleRate);

    // One sample period of the given silence since the last beat, with the interval expected.
    void tick(double silenceS, double expectedS);
    // A beat's rise, and whether a rhythm is known.
    void learn(double rise, bool rhythmKnown);
    // As for a new finger.
    void forget() {
        typical = held = 0.0;
        learnt = 0;
    }
    // 0 while unknown.
    double typicalRise() const { return typical; }

private:
    void follow(double rise);

    double decay;
    double typical = 0.0;
    double held = 0.0;  // a large rise not yet confirmed by a second
    int heldFor = 0;    // beats of the usual size since
    int learnt = 0;     // beats followed since forgotten or faded, up to the two that make it typical
};
