#pragma once

#include <cstddef>

#include "stress/NnFigures.h"

// The last minute of the pulse meter's beats, and the figures of its normal-to-normal intervals,
// or why there are none: the finger is off, it holds no pulse, too few normal intervals are in
// the window, or the beats do not look alike enough to trust their timing. Nothing is carried
// over: a lost finger or pulse empties the window, and it shows figures again only once it has refilled.
// Fixed storage.
class StressWindow {
public:
    static constexpr double windowS = 60.0;  // ultra-short HRV: RMSSD holds from 60 s on
    static constexpr double stepS = 5.0;     // a reading every 5 s
    // Baevsky's histogram wants some tens of intervals (a minute at 30 bpm and up).
    static constexpr std::size_t minIntervals = 30;
    // The normal intervals must cover three quarters of the window: a window of many left-out
    // (ectopic, poorly timed) beats is no sample of the rhythm.
    static constexpr double minCoverage = 0.75;
    // The pulse meter's trusted beat likeness: below it beat timing is not good to the few
    // milliseconds RMSSD needs.
    static constexpr double minQuality = 0.8;
    // The artefact rule of HRV analysis, on top of the meter's own flags: an interval more than
    // 20 % off the median of the ten around it (five each side) is left out,
    // whichever beat it comes from (a beat mistimed, missed or found twice, an ectopic one).
    static constexpr double artefactShare = 0.2;
    static constexpr std::size_t artefactNeighbours = 5;
    // Beside it, the successive-difference detection of HRV analysis (RrArtefacts), whose
    // threshold follows the heart's own variability: ectopic beats within 20 % of a slow or
    // steady rhythm, and beats mistimed by more than the heart varies, are left out too.
    // Both rules judge an interval by the intervals around it, so the window keeps the ones
    // just before it as well (half the span the detection's threshold is taken over): an
    // interval near the window's start is judged as it was in the middle of the last one.
    static constexpr std::size_t context = 45;
    // 60 s at 220 bpm and the intervals before them, with room.
    static constexpr std::size_t capacity = 320;

    enum class Withheld { none, noFinger, noPulse, fewIntervals, lowQuality };

    struct Reading {
        Withheld withheld = Withheld::fewIntervals;
        NnFigures figures;      // of the window's NN intervals (even when withheld)
        double quality = 0.0;   // mean likeness of the window's beats, 0..1
        std::size_t beats = 0;  // in the window
        bool shown() const { return withheld == Withheld::none; }
    };

    // What a user reads when the figure is withheld.
    static const char *reason(Withheld w);

    // One reported beat: its time (s, any fixed origin), the interval before it, its likeness
    // to the recent beats (0..1), and whether the interval is normal (not ectopic or flagged).
    void beat(double timeS, double ibiMs, double quality, bool normal);
    // The finger was lost (the light out of range), or the pulse in it: the window starts afresh.
    void fingerLost() { lose(Withheld::noFinger); }
    void pulseLost() { lose(Withheld::noPulse); }
    // The window ending at nowS.
    Reading reading(double nowS) const;

private:
    struct Entry {
        double timeS, ibiMs, quality;
        bool normal, follows;
    };
    // How many entries, oldest first, lie before the window ending at nowS.
    std::size_t entriesBefore(double nowS) const;
    // Drops what is neither in the window ending at nowS nor among the context intervals before it.
    void dropBefore(double nowS);
    // Interval i of n breaks the artefact rule.
    static bool outlier(const double *ibiMs, std::size_t n, std::size_t i);
    void lose(Withheld why);

    Entry entries[capacity] = {};
    std::size_t first = 0;  // ring of `count` entries from `first`
    std::size_t count = 0;
    bool lost = false;
    Withheld lostWhy = Withheld::noFinger;
};
