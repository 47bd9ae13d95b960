#include "IntervalTracker.h"

#include <algorithm>
#include <cmath>

IntervalTracker::Interval IntervalTracker::beat(double timeS) {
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

    if (ibi < minIntervalS || ibi > maxIntervalS) {
        // A missed or spurious beat; the next interval is measured from this one.
        if (!locked()) {
            count = 0;
        } else if (++rejectedInRow >= relearnAfter) {
            count = 0;
            rejectedInRow = 0;
        }
        return out;
    }

    if (!locked()) {
        push(ibi);
        // Candidates must agree with each other; the oldest give way to the newest.
        while (count > 1) {
            const double med = median(count);
            bool agree = true;
            for (std::size_t back = 0; back < count; ++back) {
                if (std::fabs(recent(back) - med) > lockTolerance * med) agree = false;
            }
            if (agree) break;
            --count;
        }
        if (!locked()) return out;
    } else {
        const double med = median(std::min(count, medianOf));
        if (std::fabs(ibi - med) > tolerance * med) {
            if (++rejectedInRow >= relearnAfter) {
                // The rhythm itself has changed: learn it again, from this interval on.
                count = 0;
                rejectedInRow = 0;
                push(ibi);
            }
            return out;
        }
        push(ibi);
    }

    rejectedInRow = 0;
    const std::size_t n = std::min(count, averageOf);
    double sum = 0.0;
    for (std::size_t back = 0; back < n; ++back) sum += recent(back);
    out.accepted = true;
    out.bpm = 60.0 * static_cast<double>(n) / sum;
    out.followsAccepted = wasAccepted;
    lastAccepted = true;
    return out;
}

void IntervalTracker::reset() {
    count = 0;
    next = 0;
    haveLastBeat = false;
    lastAccepted = false;
    rejectedInRow = 0;
}

double IntervalTracker::expectedIntervalS() const {
    return locked() ? median(std::min(count, medianOf)) : 0.0;
}

void IntervalTracker::push(double ibiS) {
    history[next] = ibiS;
    next = (next + 1) % capacity;
    if (count < capacity) ++count;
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
