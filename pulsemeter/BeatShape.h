#pragma once

#include <cstddef>
#include <cstdint>

#include "pulsemeter/PulseHistory.h"

// Each beat's shape around its upstroke on the band-passed light, against a template of the
// recent beats': their correlation is the beat's quality (likeness), 0..1. The template learns
// from beats that look like beats; after several in a row that do not, the pulse's shape itself
// has changed and it starts again. Fixed storage, no allocation.
class BeatShape {
public:
    explicit BeatShape(double sampleRate);

    // The likeness of the beat whose upstroke crossed half-way at sample `at`, and the template
    // learns from it; the last likeness when its samples are not all in the history.
    double likeness(const PulseHistory &history, uint64_t at);
    // The same likeness, learning nothing; negative when its samples are not all held or no
    // template is learnt yet.
    double resemblance(const PulseHistory &history, uint64_t at) const;

private:
    bool held(const PulseHistory &history, uint64_t at) const;
    // The beat's shape around sample at, zero mean, unit norm, into segment; false when its samples
    // are not all held or it is flat.
    bool segmentAt(const PulseHistory &history, uint64_t at, double *segment) const;
    double correlation(const double *segment) const;

    static constexpr std::size_t templateSize = 32;  // samples of a beat's shape, at most

    uint64_t before;  // samples of the shape before the half-way crossing
    uint64_t length;
    double shape[templateSize] = {};  // the recent beats' shape, zero mean, unit norm
    unsigned templateBeats = 0;
    unsigned unlikeInRow = 0;
    double lastLikeness = 0.0;
};
