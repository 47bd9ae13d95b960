#pragma once

#include <cstddef>

// Artefacts of an RR series by the successive-difference method of Lipponen & Tarvainen (2019)
// (J Med Eng Technol 43(3):173-181), the artefact detection of HRV analysis software:
//   dRR(n) = RR(n) - RR(n-1), scaled by Th1 = 5.2 * QD(dRR) over the 91 intervals around n
//   (QD: the quartile deviation, half the interquartile range; about 3.5 sigma for a normal
//   spread), so the threshold follows the person's own beat-to-beat variability rather than a
//   fixed share of the interval: on a heart of 5 ms RMSSD a beat mistimed by 30 ms is an
//   artefact, on one of 50 ms it is not;
//   mRR(n) = RR(n) - median of the 11 around it (negative ones doubled), scaled by Th2 = 5.2 *
//   QD(mRR) the same way.
// An interval is an artefact when its jump is beyond Th1 and the jumps beside it make the
// pattern of an ectopic or mistimed beat (the opposite jump next to it) or of a long or short
// interval (a jump undone within the next two), or when it is more than 3 * Th2 off its median.
// Artefacts are left out rather than corrected: no interpolated interval enters the figures. A
// series whose jumps do not vary at all (a made-up one) gives no threshold, and nothing is marked.
class RrArtefacts {
public:
    static constexpr std::size_t capacity = 320;
    static constexpr double thresholdScale = 5.2;
    static constexpr std::size_t thresholdSpan = 91;
    static constexpr std::size_t medianSpan = 11;
    static constexpr double medianScale = 3.0;
    // The ectopic region of the (S11, S12) plane: S12 beyond -c1 * S11 -+ c2.
    static constexpr double c1 = 0.13;
    static constexpr double c2 = 0.17;

    // Marks artefact[i] for each of the n intervals (ms, in order; at most capacity).
    static void mark(const double *rrMs, std::size_t n, bool *artefact);
};
