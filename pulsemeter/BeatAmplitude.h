#pragma once

// The recent beats' amplitude (their upstrokes' rise, a fraction of the light): it follows larger
// beats faster than smaller ones, counts an artefact as a few beats at most, and fades in a
// silence, so a pulse grown weaker is found again. No allocation.
class BeatAmplitude {
public:
    explicit BeatAmplitude(double sampleRate);

    // One sample period of the given silence since the last beat, with the interval expected.
    void tick(double silenceS, double expectedS);
    // A beat's rise.
    void learn(double rise);
    // As for a new finger.
    void forget() { typical = 0.0; }
    // 0 while unknown.
    double typicalRise() const { return typical; }

private:
    double decay;
    double typical = 0.0;
};
