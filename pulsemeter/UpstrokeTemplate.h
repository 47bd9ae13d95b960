#pragma once

#include <cstddef>
#include <cstdint>

#include "pulsemeter/PulseHistory.h"

// A beat timed against the recent beats' upstroke rather than at any one point of its own: the
// slope of the counts around the beat (or the counts themselves), cross-correlated with the mean
// of the last clear beats' (each taken around its steepest point), the correlation's peak placed
// between samples by a parabola. The whole upstroke takes part, so the count noise and the 25 ms
// grid average out over it where the steepest point rests on three slopes; neither the slope nor
// the counts, unlike the band-passed light, carry any memory of the beats before. The slope weighs
// the rise most; the counts weigh the whole wave, the top as much as the rise. Fixed storage, no
// allocation.
class UpstrokeTemplate {
public:
    enum class Trace { slope, light };

    explicit UpstrokeTemplate(double sampleRate, Trace trace = Trace::slope);

    // The time of the beat whose steepest point is at steepestS, by the template: over as much of
    // it as has come (a quick beat is decided before its top), and no more than intervalS of
    // it (0: not known) so that no other beat takes part. A negative time while too few beats have
    // been learnt, when too little of the beat is held, or when its upstroke is unlike the
    // template.
    double timeS(const PulseHistory &history, double steepestS, double intervalS) const;
    // A clear beat, its steepest point at steepestS: the template takes it in, in place of the
    // oldest it holds, once all of it has come (see add).
    void learn(double steepestS) { pendingS = steepestS; }
    // After each sample.
    void add(const PulseHistory &history);

private:
    static constexpr std::size_t maxLength = 33;  // samples of an upstroke, at most
    static constexpr std::size_t beats = 8;       // the template is the mean of the last as many
    static constexpr std::size_t readyBeats = 4;  // it times beats once it holds as many

    // Where in the history timeS falls, in samples; negative when not held.
    static double indexOf(const PulseHistory &history, double timeS);
    static double timeAt(const PulseHistory &history, double index);
    // What is matched at sample i: the falling light's seven-point least-squares slope, or the
    // falling light; and between samples.
    double valueAt(const PulseHistory &history, uint64_t i) const;
    double valueBetween(const PulseHistory &history, double index) const;
    // Samples from first to last, and the counts their slopes reach, are all held.
    static bool holds(const PulseHistory &history, double first, double last);
    // The correlation of the template's samples from..to (inclusive) with the slope around sample
    // n, -1..1.
    double correlation(const PulseHistory &history, uint64_t n, uint64_t from, uint64_t to) const;
    void takeIn(const PulseHistory &history, double at);

    uint64_t before;  // samples of the template before the beat's time
    uint64_t length;
    uint64_t search;  // samples the template is moved either way from the steepest point
    double segments[beats][maxLength] = {};  // each learnt beat's slope, zero mean, unit norm
    double mean[maxLength] = {};             // their mean, zero mean, unit norm
    std::size_t learnt = 0;
    double pendingS = -1.0;  // a clear beat not all come yet
    double rate;
    Trace trace;
};
