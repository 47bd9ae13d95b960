/*
 * Keeps the recent beats in a ring and works out the figures of the minute ending at a given time.
 * A new beat first drops old entries and then joins the ring, a loss empties it, and a reading
 * judges the intervals by two artefact rules before passing the remaining ones to NnFigures. Beats
 * must come in time order, since the search for the window's start stops at the first entry inside
 * it.
 */
#include "stress/StressWindow.h"

#include <algorithm>
#include <cmath>

#include "stress/RrArtefacts.h"

static_assert(RrArtefacts::capacity >= StressWindow::capacity, "a whole window is marked at once");
static_assert(StressWindow::context == RrArtefacts::thresholdSpan / 2,
              "the intervals the threshold looks back on");

const char *StressWindow::reason(Withheld w) {
    switch (w) {
        case Withheld::none:
            return "";
        case Withheld::noFinger:
            return "no finger";
        case Withheld::noPulse:
            return "no pulse";
        case Withheld::fewIntervals:
            return "too few normal intervals";
        case Withheld::lowQuality:
            return "pulse quality too low";
    }
    return "";
}

void StressWindow::beat(double timeS, double ibiMs, double quality, bool normal) {
    dropBefore(timeS);
    Entry e{timeS, ibiMs, quality, normal, false};
    if (count > 0 && !lost) {
        // Successive only when the interval spans from the last beat reported: a beat missed
        // between the two would make it two intervals long.
        const Entry &last = entries[(first + count - 1) % capacity];
        const double span = (timeS - last.timeS) * 1000.0;
        // With an interval of 800 ms the span may differ by up to 160 ms; a missed beat makes it
        // about 1600 ms, so the two intervals are not paired.
        e.follows = normal && last.normal && std::fabs(span - ibiMs) <= 0.2 * ibiMs;
    }
    lost = false;
    if (count == capacity) {
        first = (first + 1) % capacity;
        --count;
    }
    entries[(first + count) % capacity] = e;
    ++count;
}

void StressWindow::lose(Withheld why) {
    // Stays set until the next beat, so readings give this reason meanwhile, and after that too
    // few intervals until the window has refilled.
    lost = true;
    lostWhy = why;
    first = 0;
    count = 0;
}

std::size_t StressWindow::entriesBefore(double nowS) const {
    std::size_t n = 0;
    while (n < count && entries[(first + n) % capacity].timeS <= nowS - windowS) ++n;
    return n;
}

void StressWindow::dropBefore(double nowS) {
    // The newest 45 entries before the window stay, because readings judge the window's first
    // intervals by them.
    for (std::size_t n = entriesBefore(nowS); n > context; --n) {
        first = (first + 1) % capacity;
        --count;
    }
}

bool StressWindow::outlier(const double *ibiMs, std::size_t n, std::size_t i) {
    double around[2 * artefactNeighbours] = {};
    std::size_t m = 0;
    const std::size_t from = i >= artefactNeighbours ? i - artefactNeighbours : 0;
    for (std::size_t k = from; k < n && k <= i + artefactNeighbours && m < 2 * artefactNeighbours; ++k)
        if (k != i) around[m++] = ibiMs[k];
    if (m == 0) return false;
    std::sort(around, around + m);
    // With ten neighbours this is the sixth smallest; around a median of 800 ms, an interval more
    // than 160 ms away is an outlier.
    const double median = around[m / 2];
    return std::fabs(ibiMs[i] - median) > artefactShare * median;
}

StressWindow::Reading StressWindow::reading(double nowS) const {
    Reading r;
    // The entries up to nowS in order: the last `context` of those before the window, then the
    // window's from `start` on. The artefact rules run over them all; the figures are the window's.
    const Entry *in[capacity] = {};
    double ibi[capacity] = {};
    const std::size_t before = entriesBefore(nowS);
    std::size_t m = 0;
    double qualitySum = 0.0;
    for (std::size_t k = before > context ? before - context : 0; k < count; ++k) {
        const Entry &e = entries[(first + k) % capacity];
        if (e.timeS > nowS) break;
        in[m] = &e;
        ibi[m] = e.ibiMs;
        ++m;
        if (k >= before) qualitySum += e.quality;
    }
    // Where the window begins in ibi: the entries before it serve the artefact rules as neighbours
    // and enter neither the figures nor the quality.
    const std::size_t start = std::min(before, context);
    r.beats = m - start;
    bool artefact[capacity] = {};
    RrArtefacts::mark(ibi, m, artefact);
    double nn[capacity] = {};
    bool follows[capacity] = {};
    std::size_t n = 0;
    double covered = 0.0;
    bool previousIn = false;
    for (std::size_t k = start; k < m; ++k) {
        const Entry &e = *in[k];
        const bool counted = e.normal && !outlier(ibi, m, k) && !artefact[k];
        if (counted) {
            nn[n] = e.ibiMs;
            // The first interval in the window has its predecessor outside it.
            follows[n] = e.follows && previousIn;
            covered += e.ibiMs / 1000.0;
            ++n;
        }
        // A left-out interval breaks the chain, so the intervals on either side of it are not
        // marked as successive.
        previousIn = counted;
    }
    r.quality = r.beats > 0 ? qualitySum / static_cast<double>(r.beats) : 0.0;
    r.figures = NnFigures::of(nn, follows, n);
    // A loss outranks the other reasons. Coverage must reach 45 s of the 60, so thirty intervals
    // of 1000 ms are still too few.
    if (lost)
        r.withheld = lostWhy;
    else if (n < minIntervals || covered < minCoverage * windowS || r.figures.differences < 2)
        r.withheld = Withheld::fewIntervals;
    else if (r.quality < minQuality)
        r.withheld = Withheld::lowQuality;
    else
        r.withheld = Withheld::none;
    return r;
}
