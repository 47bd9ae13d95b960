#include "pulsemeter/RefractoryChoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pulsemeter/BeatThresholds.h"

namespace {
constexpr unsigned blockedIntervals = 3;
constexpr unsigned distrustFor = 8;  // beats
}  // namespace

using namespace beat_thresholds;

void RefractoryChoice::offer(const Candidate &candidate, double typicalRise, double lightPeriodS) {
    const double t = candidate.crossingS;
    if (haveBeat && t - lastCrossingS < refractoryS(lightPeriodS)) {
        // A full-sized beat inside the refractory time hints that the expected interval is a
        // multiple of the true one.
        if (t - lastCrossingS >= defaultRefractoryS && candidate.rise >= strongFraction * typicalRise)
            strongBlocked = true;
        return;
    }
    // Within the refractory time of the first candidate the largest upstroke wins: noise and the
    // dicrotic wave rise less than the systolic wave. Two full-sized ones in it, a beat's shortest
    // interval apart, give the same hint: on a rhythm learnt at half the rate every other beat
    // falls here, after the first candidate, rather than before it.
    if (pending) {
        if (t - best.crossingS >= defaultRefractoryS &&
            std::min(candidate.rise, best.rise) >= strongFraction * typicalRise)
            strongBlocked = true;
        if (candidate.rise > best.rise) best = candidate;
        return;
    }
    pending = true;
    firstCandidateS = t;
    best = candidate;
}

bool RefractoryChoice::due(double nowS, double lightPeriodS) const {
    return pending && nowS - firstCandidateS >= refractoryS(lightPeriodS);
}

RefractoryChoice::Candidate RefractoryChoice::take() {
    pending = false;
    searched = false;
    haveBeat = true;
    lastCrossingS = best.crossingS;
    lastTimeS = best.timeS;
    if (distrustBeats > 0) --distrustBeats;
    blockedInRow = strongBlocked ? blockedInRow + 1 : 0;
    strongBlocked = false;
    if (blockedInRow >= blockedIntervals) {
        blockedInRow = 0;
        distrustBeats = distrustFor;
    }
    return best;
}

double RefractoryChoice::refractoryS(double lightPeriodS) const {
    if (distrustBeats > 0) return defaultRefractoryS;
    if (expectedS > 0.0) return std::max(defaultRefractoryS, refractoryFraction * expectedS);
    return std::max(defaultRefractoryS, periodRefractory * lightPeriodS);
}

bool RefractoryChoice::onTime(double crossingS) const {
    if (!haveBeat || pending || expectedS <= 0.0) return false;
    return std::fabs(crossingS - lastCrossingS - expectedS) <= onTimeTolerance * expectedS;
}

bool RefractoryChoice::searchBackDue(double nowS) const {
    return haveBeat && !pending && !searched && distrustBeats == 0 && expectedS > 0.0 &&
           nowS - lastCrossingS >= searchBackAfter * expectedS;
}

void RefractoryChoice::searchedBack(const Candidate &found) {
    searched = true;
    pending = true;
    best = found;
    firstCandidateS = -std::numeric_limits<double>::infinity();  // due at once
}
