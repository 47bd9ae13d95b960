#include "pulsemeter/ConversionClock.h"

#include <algorithm>
#include <cmath>

namespace {
// Steady-state gains: the phase follows a reading's bracket by 1/20 (about a second of memory at
// 40 conversions a second), the period with the matching critically damped gain.
constexpr double alphaSteady = 0.05;
constexpr double betaSteady = alphaSteady * alphaSteady / (2.0 - alphaSteady);
// The oscillator is a few per cent off; anything further is a misreading, not the chip.
constexpr double periodRange = 0.2;
constexpr double steadyPeriods = 20.0;  // without a change of the count: the light is steady
// How far an estimated end may be from the true one, in periods: a conversion ending this near a
// reading may have been read or not.
constexpr double endDoubt = 0.15;
// Conversions between two narrow brackets that measure the period: first at least this many, later
// between one and three seconds' worth (older, they would hold back the oscillator's slow wander).
constexpr int64_t minBaseline = 4;
// Before the period is measured, the conversions between two brackets are counted at the nominal
// period: over more than this many, a chip a few per cent off is counted one out, and the period
// measured over them is a conversion's worth off too.
constexpr int64_t maxFirstBaseline = 8;
constexpr int64_t renewBaseline = 40;
}  // namespace

ConversionClock::ConversionClock(int64_t nominalPeriodNs)
    : nominal(static_cast<double>(nominalPeriodNs)), period(nominal) {}

void ConversionClock::observe(int64_t k, double endNs, double widthNs, double earliestNs, double latestNs,
                              bool numbered) {
    // Runs in a tick: arithmetic only.
    ++observations;
    const auto steps = static_cast<double>(std::max<int64_t>(1, k - phaseIndex));
    const double predicted = endOf(k);
    const double error = endNs - predicted;
    // Growing-memory gains (a straight-line least-squares fit) until the steady ones take over.
    const double n = static_cast<double>(observations);
    // A late tick leaves a wide bracket: its middle says less, by the square of the width.
    const double usual = nominal / pollsPerConversion;
    const double weight = widthNs > 1.5 * usual ? (usual / widthNs) * (usual / widthNs) : 1.0;
    const double alpha = weight * std::max(alphaSteady, 2.0 * (2.0 * n - 1.0) / (n * (n + 1.0)));
    const double beta = weight * std::max(betaSteady, 6.0 / (n * (n + 1.0)));
    phaseIndex = k;
    if (phaseGuessed) {
        // The first change was seen across a late reading: its phase was a guess, the first
        // narrow bracket measures it. The period is measured from there.
        phase = weight < 1.0 ? predicted + alpha * error : endNs;
        phaseGuessed = weight < 1.0;
        observations = 1;
        return;
    }
    phase = predicted + alpha * error;
    if (!numbered) {
        // Numbered after the one handed on before it, not by its time: the error is the
        // numbering's, no measure of the period, and brackets numbered before do not compare.
        anchorIndex = -1;
        newerIndex = -1;
    } else if (periodMeasured) {
        period += beta * error / steps;
        period = std::clamp(period, nominal * (1.0 - periodRange), nominal * (1.0 + periodRange));
    }
    // The conversion surely ended between the two readings, and a bracket this narrow holds no
    // other end. Two such brackets some conversions apart bound the period between them, and the
    // first two measure it: a bracket's width over one conversion guesses it up to 20 % off, and
    // a period a few per cent off keeps no phase (the errors wrap round a conversion and average
    // out, so they never mend it).
    if (weight < 1.0 || !numbered) return;
    const int64_t apart = anchorIndex >= 0 ? k - anchorIndex : 0;
    if (!periodMeasured && apart > maxFirstBaseline) {
        // Too far back to be counted surely (a start starved of readings): this one starts afresh.
        anchorIndex = -1;
    } else if (anchorIndex >= 0 && apart >= minBaseline) {
        const auto baseline = static_cast<double>(apart);
        // A period measured over a few conversions is a few per cent out, and counts surely over
        // twice as many: each bracket up to twice as far from the anchor measures it again, until
        // the baseline is long enough to bound it alone.
        if (!periodMeasured ||
            (measuredOver < renewBaseline && apart > measuredOver && apart <= 2 * measuredOver)) {
            period = (endNs - anchorEnd) / baseline;
            measuredOver = apart;
        }
        periodMeasured = true;
        period = std::clamp(period, (earliestNs - anchorLatest) / baseline,
                            (latestNs - anchorEarliest) / baseline);
    }
    if (anchorIndex < 0 || (newerIndex >= 0 && k - anchorIndex >= 2 * renewBaseline)) {
        anchorIndex = newerIndex >= 0 ? newerIndex : k;
        anchorEarliest = newerIndex >= 0 ? newerEarliest : earliestNs;
        anchorLatest = newerIndex >= 0 ? newerLatest : latestNs;
        anchorEnd = newerIndex >= 0 ? newerEnd : endNs;
        newerIndex = -1;
    }
    if (newerIndex < 0 && k - anchorIndex >= renewBaseline) {
        newerIndex = k;
        newerEarliest = earliestNs;
        newerLatest = latestNs;
        newerEnd = endNs;
    }
}

void ConversionClock::emit(uint16_t count, Conversion *out, std::size_t &n) {
    if (n < maxPerRead) out[n++] = {count, std::llround(endOf(next))};
    ++next;
}

std::size_t ConversionClock::read(uint16_t count, int64_t beforeNs, int64_t afterNs, Conversion *out) {
    // Runs in a tick: arithmetic only.
    const double mid = 0.5 * (static_cast<double>(beforeNs) + static_cast<double>(afterNs));
    std::size_t n = 0;
    if (locked() && static_cast<double>(afterNs - beforeNs) > nominal / pollsPerConversion) {
        // The tick was held up within the reading itself: when the count was taken is not known,
        // so it places nothing. The next reading tells what the chip holds.
        return 0;
    }
    if (locked() && mid - lastMidNs > period) {
        late(count, static_cast<double>(beforeNs), static_cast<double>(afterNs), out, n);
    } else if (!haveLast) {
        // The count on hand at the start ended at an unknown time, half a period ago as a guess:
        // steady light never changes the count, and its conversions must still come out.
        haveLast = true;
        phase = mid - 0.5 * period;
        phaseIndex = -1;
        firstMidNs = mid;
    } else if (count != lastCount) {
        // A conversion ended between the last reading and this one.
        const double bracket = 0.5 * (lastMidNs + mid);
        if (!locked()) {
            // The count on hand at the start ended within the period before the first reading,
            // so the whole periods since then tell how many conversions kept it.
            const auto m = static_cast<int64_t>(std::ceil((bracket - firstMidNs) / period));
            const int64_t k = std::max(next, m - 1);
            while (next < k) emit(lastCount, out, n);
            phase = bracket;
            phaseIndex = next;
            observations = 1;
            phaseGuessed = mid - lastMidNs > 1.5 * nominal / pollsPerConversion;
            emit(count, out, n);
        } else {
            const int64_t estimated = phaseIndex + std::llround((bracket - phase) / period);
            // A change on a conversion already handed on as a repeat: the estimate lagged; it
            // is the next one.
            int64_t k = std::max(estimated, next);
            // A late reading's count was this conversion's only if the change comes right after it.
            if (next == unsure && k > next + 1) ++next;
            while (next < k) emit(lastCount, out, n);
            observe(k, bracket, mid - lastMidNs, lastBeforeNs, static_cast<double>(afterNs), k == estimated);
            emit(count, out, n);
        }
    } else if (locked() || mid - firstMidNs > steadyPeriods * period) {
        // No change: conversions that ended well before this reading repeated the count. Before
        // the first change the phase is only guessed, so only steady light is paced by it.
        if (next == unsure && endOf(next + 1) + endDoubt * period < mid) ++next;
        while (next != unsure && endOf(next) + 0.5 * period < mid) emit(lastCount, out, n);
    }
    lastCount = count;
    lastMidNs = mid;
    lastBeforeNs = static_cast<double>(beforeNs);
    return n;
}

void ConversionClock::late(uint16_t count, double beforeNs, double afterNs, Conversion *out, std::size_t &n) {
    // Runs in a tick: arithmetic only. More than a conversion passed since the last reading: the
    // chip keeps only its latest count, so the ones it overwrote meanwhile were never read. They
    // are left out, not handed on as repeats: the times of those that come out tell the gap. The
    // reading brackets no change closely enough to steer the phase.
    const double doubt = endDoubt * period;
    // One a late reading before this left unplaced is lost with the rest.
    if (next == unsure) ++next;
    // On hand at the last reading.
    while (endOf(next) + doubt <= lastMidNs) emit(lastCount, out, n);
    // Overwritten before this reading: after a long stop, very many.
    const double overwritten =
        std::floor((beforeNs - doubt - phase) / period) + static_cast<double>(phaseIndex - 1);
    if (overwritten > static_cast<double>(next)) next = static_cast<int64_t>(overwritten);
    while (endOf(next + 1) + doubt <= beforeNs) ++next;
    if (endOf(next + 1) - doubt <= afterNs) {
        // The one after ended too near the reading to tell which of the two it read: the
        // readings after tell.
        unsure = next;
    } else if (endOf(next) + doubt <= beforeNs) {
        emit(count, out, n);
    }
    // Otherwise this one ended too near the reading: left to the readings after, as any is.
}
