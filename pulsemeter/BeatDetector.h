#pragma once

#include <cstddef>
#include <cstdint>

#include "bandpass/Iir.h"

// Finds pulse beats in the light a fingertip lets through, one sensor count at
// a time. The light is band-passed to 0.4..4 Hz (the pulse from 24 to 240 bpm,
// with the breathing and the finger's slow drift kept well down, and without the
// sensor and camera noise above, which carries no beat), inverted (more blood,
// less light) and scaled by the mean light, so amplitudes are fractions of the
// light. The pulse's upstrokes are found as trough-to-peak runs, each turn
// confirmed only when the signal has moved back by a fraction of the recent beat
// amplitude. An upstroke is a beat candidate when it rises by at least about half
// the recent beat amplitude, and clear of the count noise left in the band, and
// comes no sooner than the refractory time after the last beat: 0.7 of the
// expected interval once the rhythm is known, before that 0.6 of the period the
// light repeats with. Of the candidates within one refractory time the largest
// wins, which leaves out the smaller dicrotic wave and noise. The beat's time is
// the steepest point of its upstroke, found on a seven-point slope of the counts
// themselves (no phase shift of the band-pass, which would move with the rhythm)
// and placed between samples by a parabola, on the times the conversions ended.
// Each beat's shape around its upstroke is compared with the recent beats' (their
// correlation is the beat's quality). Fixed storage, no allocation.
class BeatDetector {
public:
    static constexpr double lowHz = 0.5;
    static constexpr double highHz = 4.0;
    static constexpr double minRelativeRise = 0.0002;   // 0.02 % of the light: a faint pulse
    static constexpr double minCountRise = 1.5;         // clear of a single count step
    static constexpr double noiseRise = 5.0;            // times the noise left in the pulse band
    static constexpr double beatFraction = 0.45;        // of the recent beat amplitude
    static constexpr double turnFraction = 0.3;         // of it, to confirm a peak or trough
    static constexpr double defaultRefractoryS = 0.25;  // just under the shortest interval, 220 bpm
    static constexpr double refractoryFraction =
        0.7;  // of the expected interval: sooner would be rejected anyway

    using PulseBand = Iir::Butterworth::BandPass<2, Iir::DirectFormI>;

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
    void expectInterval(double intervalS) { expectedS = intervalS; }
    // Forgets the beat amplitude, as for a new finger.
    void forgetAmplitude() { typicalRise = 0.0; }
    // The pulse's period the light itself repeats with (its autocorrelation over the last
    // seconds), 0 while it shows no clear one. It paces the detector until the rhythm is known,
    // so a dicrotic wave or a ripple between beats is not taken for a beat of its own.
    double lightPeriodS() const { return periodS; }

private:
    static constexpr std::size_t historySize = 128;  // samples; longer than any upstroke
    static constexpr std::size_t templateSize = 32;  // samples of a beat's shape, at most
    static constexpr double templateBeforeS = 0.1;   // of the shape before the steepest rise
    static constexpr double templateAfterS = 0.2;    // and after it
    static constexpr double shapeAlpha = 0.2;        // how fast the template follows the beats
    static constexpr unsigned relearnShapeAfter = 6;
    static constexpr unsigned learnShapeBeats = 4;
    static constexpr std::size_t periodWindow = 512;  // samples of the light searched for its period

    void findPeriod();
    void upstroke(double low, uint64_t lowIndex, double high, uint64_t highIndex, double floorRise);
    double refractoryS() const;
    Beat emitPending();
    // Where the signal first reaches level between two samples, on the conversions' times; at
    // is the sample that reached it.
    double crossingTime(double level, uint64_t from, uint64_t to, uint64_t &at) const;
    double likeness(uint64_t at);
    // Where the light falls fastest (the upstroke is steepest) between two samples, on the
    // conversions' times; a negative time when the steepest point lies at the window's edge.
    double steepestTime(uint64_t from, uint64_t to) const;
    double beatTime(double crossingS, uint64_t crossingIndex, uint64_t highIndex) const;
    double slopeAt(uint64_t i) const;
    double value(uint64_t i) const { return history[i % historySize]; }
    double timeOf(uint64_t i) const { return times[i % historySize]; }

    // The count noise left in the pulse band, counts (standard deviation).
    double bandNoise() const;
    void trackNoise(double count, uint64_t n);

    double rate;
    PulseBand bandPass;
    double meanAlpha;
    double riseDecay;
    double noiseAlpha;
    double bandNoiseGain;  // of white count noise through the band-pass, in standard deviation

    double lastCount = 0.0;
    double countBefore = 0.0;
    double curvatureSquare = 0.0;  // mean of the counts' second difference squared

    uint64_t index = 0;  // of the next sample
    double firstCount = 0.0;
    double meanCount = 0.0;
    double history[historySize] = {};
    double counts[historySize] = {};
    double times[historySize] = {};

    bool rising = false;
    double extreme = 0.0;
    uint64_t extremeIndex = 0;
    bool haveTrough = false;
    double trough = 0.0;
    uint64_t troughIndex = 0;

    double typicalRise = 0.0;  // fraction of the light; 0 while unknown
    double expectedS = 0.0;
    bool haveBeat = false;
    double lastBeatS = 0.0;
    bool pending = false;  // the largest upstroke of the refractory time so far
    double firstCandidateS = 0.0;
    double pendingS = 0.0;      // where its upstroke crossed half-way, for the rhythm's logic
    double pendingTimeS = 0.0;  // the beat's time, as reported
    uint64_t pendingIndex = 0;
    double pendingRise = 0.0;
    bool strongBlocked = false;  // a beat-sized upstroke fell in the refractory time
    unsigned blockedInRow = 0;
    unsigned distrustBeats = 0;  // beats to go on the shortest refractory time

    double recent[periodWindow] = {};  // the band-passed light, for its period
    std::size_t periodSamples;         // of it searched: a few seconds, within the window
    double periodS = 0.0;

    double shape[templateSize] = {};  // the recent beats' shape, zero mean, unit norm
    unsigned templateBeats = 0;
    unsigned unlikeInRow = 0;
    double lastLikeness = 0.0;
};
