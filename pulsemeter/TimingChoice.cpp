#include "pulsemeter/TimingChoice.h"

#include <algorithm>
#include <cmath>

#include "pulsemeter/BeatThresholds.h"

namespace {
constexpr double meanBeats = 128.0;      // the means are over about as many changes (two minutes)
constexpr std::size_t choiceAfter = 32;  // changes measured before a way may be chosen
constexpr double easeBeats = 32.0;       // a change of way is eased in over about as many beats
constexpr double clearBy = 2.0;          // standard errors: a way steadier by more is steadier
}  // namespace

double TimingChoice::choose(const double (&timesS)[ways], double usualS) {
    // The steadiest way, where it is clearly steadier than the usual time.
    std::size_t chosen = ways;
    if (pairs >= choiceAfter) {
        const double weight = std::max(1.0 / meanBeats, 1.0 / static_cast<double>(pairs));
        for (std::size_t k = 0; k < ways; ++k) {
            const double spread = std::sqrt(std::max(0.0, excessSquare[k] - excess[k] * excess[k]));
            if (excess[k] + clearBy * spread * std::sqrt(weight) < 0.0 &&
                (chosen == ways || excess[k] < excess[chosen]))
                chosen = k;
        }
    }
    const double times[all] = {timesS[0], timesS[1], timesS[2], usualS};
    // A change of way would put the two ways' difference into one interval: it is eased in over
    // the next beats instead.
    shiftS *= 1.0 - 1.0 / easeBeats;
    if (chosen != reported && beats > 0) shiftS += last[reported] - last[chosen];
    reported = chosen;
    // The intervals this beat ends, where every way's and the one before are normal (not an
    // ectopic beat, its pause, or a missed beat).
    bool normal = beats >= 2;
    double change[all] = {};
    for (std::size_t k = 0; k < all && normal; ++k) {
        const double before = last[k] - beforeLast[k];
        change[k] = (times[k] - last[k]) - before;
        normal = std::fabs(change[k]) < beat_thresholds::followTolerance * before;
    }
    if (normal) {
        const double weight = std::max(1.0 / meanBeats, 1.0 / static_cast<double>(pairs + 1));
        for (std::size_t k = 0; k < ways; ++k) {
            const double e = std::fabs(change[k]) - std::fabs(change[ways]);
            excess[k] += weight * (e - excess[k]);
            excessSquare[k] += weight * (e * e - excessSquare[k]);
        }
        ++pairs;
    }
    for (std::size_t k = 0; k < all; ++k) {
        beforeLast[k] = last[k];
        last[k] = times[k];
    }
    ++beats;
    return times[chosen] + shiftS;
}
