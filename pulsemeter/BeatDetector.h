#pragma once

#include <cstdint>

#include "pulsemeter/BeatAmplitude.h"
#include "pulsemeter/BeatShape.h"
#include "pulsemeter/CountNoise.h"
#include "pulsemeter/LightPeriod.h"
#include "pulsemeter/PulseBand.h"
#include "pulsemeter/PulseHistory.h"
#include "pulsemeter/RefractoryChoice.h"
#include "pulsemeter/TimingChoice.h"
#include "pulsemeter/UpstrokeFinder.h"
#include "pulsemeter/UpstrokeTemplate.h"
#include "pulsemeter/UpstrokeTiming.h"

// Finds pulse beats in the light a fingertip lets through, one sensor count at a time, in stages:
// the pulse's band of the light (PulseBand), the count noise left in it (CountNoise), the period
// the light repeats with (LightPeriod), its upstrokes (UpstrokeFinder). An upstroke is a
// candidate when it rises by at least about half the recent beat amplitude (BeatAmplitude) and
// clear of the count noise; the refractory choice (RefractoryChoice) picks the beat among them;
// it is timed (UpstrokeTiming, then against the recent beats' upstroke and wave: UpstrokeTemplate;
// TimingChoice picks the way) and its shape compared with the recent beats' (BeatShape). An upstroke long
// overdue by the rhythm has the beat between looked for, however small its rise, as Pan and Tompkins' search
// back does. Fixed storage, no allocation.
class BeatDetector {
public:
    struct Beat {
        bool found = false;
        double timeS = 0.0;
        double quality = 0.0;  // correlation of the beat's shape with the recent beats', 0..1
        // Where its upstroke crossed half-way on the band-passed light: later than timeS, and
        // coarser, but steadier on a faint pulse, so the rhythm is judged on it.
        double rhythmS = 0.0;
    };

    explicit BeatDetector(double sampleRate);
    BeatDetector(const BeatDetector &) = delete;
    BeatDetector &operator=(const BeatDetector &) = delete;

    // One sensor count and the time its conversion ended, s; about a sample period after the last.
    Beat add(double count, double timeS);

    // The rhythm's expected interval in seconds (0 when unknown) sets the refractory time.
    void expectInterval(double intervalS) { choice.expectInterval(intervalS); }
    // Forgets the beat amplitude, as for a new finger.
    void forgetAmplitude() { amplitude.forget(); }

private:
    // The smallest rise a beat can have: the faintest pulse, clear of count steps and noise.
    double floorRise() const;
    void consider(const UpstrokeFinder::Upstroke &upstroke, double floor);
    // Where the rhythm's beat did not come before the next upstroke: the largest upstroke
    // between, if it is the beat.
    bool searchBack(double floor, const UpstrokeFinder::Upstroke &next);
    Beat emit();

    double rate;
    PulseBand band;
    CountNoise noise;
    LightPeriod period;
    PulseHistory history;
    UpstrokeFinder upstrokes;
    BeatAmplitude amplitude;
    UpstrokeTiming timing;
    RefractoryChoice choice;
    BeatShape shape;
    UpstrokeTemplate upstrokeTemplate;
    UpstrokeTemplate waveTemplate;
    TimingChoice timingChoice;
};
