#pragma once

#include <cstddef>
#include <cstdint>

#include "Iir.h"

// Finds pulse beats in the light a fingertip lets through, one sensor count at
// a time. The light is band-passed to 0.5..4 Hz (the pulse up to 220 bpm, without
// drift, and without the sensor and camera noise above, which carries no beat),
// inverted (more blood, less light) and scaled by the mean light, so amplitudes
// are fractions of the light. The pulse's upstrokes are found as trough-to-peak
// runs, each turn confirmed only when the signal has moved back by a fraction of
// the recent beat amplitude. An upstroke is a beat candidate when it rises by at
// least about half the recent beat amplitude and comes no sooner than the
// refractory time (0.7 of the expected interval) after the last beat; of the
// candidates within one refractory time the largest wins, which leaves out the
// smaller dicrotic wave and noise. The beat's time is where its upstroke passes
// halfway between trough and peak, interpolated between samples on the times the
// conversions ended (steadier than the steepest point on noisy camera pulses).
// Each beat's shape around that point is compared with the recent beats' (their
// correlation is the beat's quality). Fixed storage, no allocation.
class BeatDetector {
public:
    static constexpr double lowHz = 0.5;
    static constexpr double highHz = 4.0;
    static constexpr double timingHighHz = 6.0;         // the upstroke kept sharper for its timing
    static constexpr double minRelativeRise = 0.001;    // 0.1 % of the light: a faint pulse
    static constexpr double minCountRise = 4.0;         // well clear of count steps and noise
    static constexpr double beatFraction = 0.45;        // of the recent beat amplitude
    static constexpr double turnFraction = 0.3;         // of it, to confirm a peak or trough
    static constexpr double defaultRefractoryS = 0.25;  // just under the shortest interval, 220 bpm
    static constexpr double refractoryFraction =
        0.7;  // of the expected interval: sooner would be rejected anyway

    struct Beat {
        bool found = false;
        double timeS = 0.0;
        double quality = 0.0;  // correlation of the beat's shape with the recent beats', 0..1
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

private:
    static constexpr std::size_t historySize = 128;  // samples; longer than any upstroke
    static constexpr std::size_t templateSize = 32;  // samples of a beat's shape, at most
    static constexpr double templateBeforeS = 0.1;   // of the shape before the steepest rise
    static constexpr double templateAfterS = 0.2;    // and after it
    static constexpr double shapeAlpha = 0.2;        // how fast the template follows the beats
    static constexpr unsigned relearnShapeAfter = 6;
    static constexpr unsigned learnShapeBeats = 4;

    void upstroke(double low, uint64_t lowIndex, double high, uint64_t highIndex, double floorRise);
    double refractoryS() const;
    Beat emitPending();
    // Where the signal first reaches level between two samples, on the conversions' times; at
    // is the sample that reached it.
    double crossingTime(double level, uint64_t from, uint64_t to, uint64_t &at) const;
    double likeness(uint64_t at);
    double value(uint64_t i) const { return history[i % historySize]; }
    double timeOf(uint64_t i) const { return times[i % historySize]; }

    double rate;
    Iir::Butterworth::BandPass<2, Iir::DirectFormI> bandPass;
    double meanAlpha;
    double riseDecay;

    uint64_t index = 0;  // of the next sample
    double firstCount = 0.0;
    double meanCount = 0.0;
    double history[historySize] = {};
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
    double pendingS = 0.0;
    uint64_t pendingIndex = 0;
    double pendingRise = 0.0;
    bool strongBlocked = false;  // a beat-sized upstroke fell in the refractory time
    unsigned blockedInRow = 0;
    unsigned distrustBeats = 0;  // beats to go on the shortest refractory time

    double shape[templateSize] = {};  // the recent beats' shape, zero mean, unit norm
    unsigned templateBeats = 0;
    unsigned unlikeInRow = 0;
    double lastLikeness = 0.0;
};
