#pragma once

#include <cstddef>

// Which of a beat's timings to report. Each beat is timed a few ways, each weighing another part of
// the upstroke (the sharp rise, the whole rise, the whole wave), and where the light is noisy, or
// the upstroke's shape changes from beat to beat, the ways err by different amounts: which is
// best differs from finger to finger. The heart's own changes of interval are the same in every
// way, so of two ways the one whose intervals change less from beat to beat, on the mean, adds
// less error. A way replaces the usual timing once its intervals have been the steadier by more
// than twice the standard error of the difference; a change of way is eased in over some beats, so
// that no one interval takes the two ways' difference. Where the heart's own changes are much
// larger than the ways' errors (a healthy heart at rest) the difference barely shows, and the usual
// time stays. Only ways without any memory of the beats before are offered (the band-passed
// light's crossing smooths the heart's own changes and would seem the steadiest). No allocation.
class TimingChoice {
public:
    static constexpr std::size_t ways = 3;

    // The beat's time each way (each may fall back on another way where it cannot time the beat),
    // and the usual time; the time to report.
    double choose(const double (&timesS)[ways], double usualS);

private:
    static constexpr std::size_t all = ways + 1;  // the ways and the usual time, last
    double last[all] = {};
    double beforeLast[all] = {};
    std::size_t beats = 0;
    // Of each way, over normal intervals: the size of the change of its interval, less the usual
    // time's (mean, and mean square).
    double excess[ways] = {};
    double excessSquare[ways] = {};
    std::size_t pairs = 0;
    std::size_t reported = ways;  // the way last reported; ways: the usual time
    double shiftS = 0.0;          // added to it, what is left of easing in the last change of way
};
