#include "pulsemeter/IntervalTracker.h"

#include <algorithm>
#include <cmath>

#include "pulsemeter/BeatThresholds.h"

IntervalTracker::Interval IntervalTracker::beat(double timeS, bool clearShape) {
    Interval out;
    if (!haveLastBeat) {
        haveLastBeat = true;
        lastBeatS = timeS;
        return out;
    }
    const double ibi = timeS - lastBeatS;
    lastBeatS = timeS;
    out.ibiS = ibi;
    const bool wasAccepted = lastAccepted;
    lastAccepted = false;

    if (ibi < beat_thresholds::minIntervalS || ibi > beat_thresholds::maxIntervalS) {
        // A missed or spurious beat; the next interval is measured from this one.
        lastSuspect = true;
        // A silence: the pace may have changed in it, and the intervals before are older than
        // their number says, so the rate starts again after it.
        if (ibi > beat_thresholds::maxIntervalS) sinceSilence = 0;
        if (!locked()) {
            count = 0;
        } else if (++rejectedInRow >= relearnAfter) {
            count = 0;
            rejectedInRow = 0;
        }
        return out;
    }

    if (!locked()) {
        if (!clearShape) {
            count = 0;
            return out;
        }
        push(ibi);
        lastSuspect = false;
        // Candidates must agree with each other; the oldest give way to the newest.
        while (count > 1) {
            const double med = median(count);
            bool agree = true;
            for (std::size_t back = 0; back < count; ++back) {
                if (std::fabs(recent(back) - med) > beat_thresholds::lockTolerance * med) agree = false;
            }
            if (agree) break;
            --count;
        }
        if (!locked()) return out;
    } else {
        const double med = median(std::min(count, medianOf));
        const double before = recent(0);
        const bool nearMedian = std::fabs(ibi - med) <= beat_thresholds::tolerance * med;
        const bool followsPace = std::fabs(ibi - before) <= beat_thresholds::followTolerance * before;
        if (!nearMedian && !followsPace) {
            // A long interval is reported only as the pause after a premature beat, or as two
            // intervals with a beat the pulse did not show; others are noise or a new rhythm.
            const bool pause =
                lastPremature || std::fabs(ibi - 2.0 * med) <= beat_thresholds::pauseTolerance * med;
            const bool odd = ibi < beat_thresholds::prematureFraction * med || (ibi > med && !pause);
            lastPremature = ibi < med && !(ibi < beat_thresholds::prematureFraction * med);
            if (++rejectedInRow >= relearnAfter || odd) {
                if (rejectedInRow >= relearnAfter) {
                    // The rhythm itself has changed: learn it again, from this interval on.
                    count = 0;
                    rejectedInRow = 0;
                    push(ibi);
                }
                lastSuspect = true;
                return out;
            }
            // A suspected ectopic beat, or its pause: the beat is reported, the interval stays out
            // of the rate and the variability, and after a premature beat the next one too.
            out.accepted = true;
            out.bpm = rate();
            lastSuspect = ibi < med;
            return out;
        }
        push(ibi);
    }

    rejectedInRow = 0;
    lastPremature = false;
    out.accepted = true;
    out.bpm = rate();
    out.normal = !lastSuspect;
    out.followsAccepted = wasAccepted && out.normal;
    lastAccepted = out.normal;
    lastSuspect = false;
    return out;
}

double IntervalTracker::rate() const {
    const std::size_t n = std::max<std::size_t>(1, std::min({count, averageOf, sinceSilence}));
    double sum = 0.0;
    for (std::size_t back = 0; back < n; ++back) sum += recent(back);
    return 60.0 * static_cast<double>(n) / sum;
}

bool IntervalTracker::locked() const {
    if (count >= lockIntervals) return true;
    if (count < relockIntervals || remembered <= 0.0) return false;
    for (std::size_t back = 0; back < count; ++back) {
        if (std::fabs(recent(back) - remembered) > beat_thresholds::lockTolerance * remembered) return false;
    }
    return true;
}

void IntervalTracker::reset() {
    if (locked()) remembered = median(std::min(count, medianOf));
    count = 0;
    next = 0;
    sinceSilence = 0;
    haveLastBeat = false;
    lastAccepted = false;
    lastSuspect = false;
    lastPremature = false;
    rejectedInRow = 0;
}

double IntervalTracker::expectedIntervalS() const {
    // The shorter of the medians of the last nine and the last five: the refractory time it sets
    // follows a pace that quickens within a breath.
    return locked() ? std::min(median(std::min(count, medianOf)), median(std::min(count, recentOf))) : 0.0;
}

void IntervalTracker::push(double ibiS) {
    history[next] = ibiS;
    next = (next + 1) % capacity;
    if (count < capacity) ++count;
    ++sinceSilence;
}

double IntervalTracker::median(std::size_t n) const {
    // Insertion sort: ten values at most.
    double sorted[capacity];
    n = std::min(n, capacity);
    for (std::size_t back = 0; back < n; ++back) {
        const double v = recent(back);
        std::size_t i = back;
        for (; i > 0 && sorted[i - 1] > v; --i) sorted[i] = sorted[i - 1];
        sorted[i] = v;
    }
    return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
}
