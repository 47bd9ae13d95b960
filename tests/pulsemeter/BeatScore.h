#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Beat-by-beat figures of the meter's beats against reference beat times (R-peaks of an ECG, or
// the true beats of a synthetic finger). A pulse reaches the fingertip a fixed delay after the R
// wave, so the reference is first moved by that delay (each pulse paired with its own R-peak); a reported
// beat then matches a reference beat within the tolerance, each at most once.
struct BeatScore {
    std::size_t reference = 0;  // reference beats in the stretch scored
    std::size_t matched = 0;
    std::size_t extra = 0;         // reported beats with no reference beat near
    double sensitivity = 0.0;      // matched / reference
    double predictivity = 0.0;     // matched / reported
    double intervalErrorMs = 0.0;  // mean absolute, over intervals between two matched beats in a row
    // The same intervals as the detector printed them (its own ibi of the later beat), where it
    // gives one; what its user reads, and what its variability figures are made of.
    double ibiErrorMs = 0.0;
    std::size_t intervals = 0;
    double medianErrorMs = 0.0;
    double p95ErrorMs = 0.0;
    double delayS = 0.0;

    std::string text() const {
        char line[256];
        std::snprintf(line, sizeof line,
                      "sensitivity %.2f %% (%zu of %zu), positive predictivity %.2f %% (%zu extra), interval "
                      "error %.1f ms over %zu (median %.1f, 95th %.1f), delay %.3f s",
                      100.0 * sensitivity, matched, reference, 100.0 * predictivity, extra, intervalErrorMs,
                      intervals, medianErrorMs, p95ErrorMs, delayS);
        return line;
    }
};

// Reference beats that neither count nor miss: premature beats (an interval under 80 % of the
// median of its neighbours), whose pulse is often too weak to see or missing altogether.
inline std::vector<bool> prematureBeats(const std::vector<double> &truth) {
    std::vector<bool> out(truth.size(), false);
    for (std::size_t i = 1; i < truth.size(); ++i) {
        std::vector<double> around;
        for (std::size_t k = (i >= 6 ? i - 5 : 1); k < std::min(truth.size(), i + 6); ++k)
            if (k != i) around.push_back(truth[k] - truth[k - 1]);
        std::sort(around.begin(), around.end());
        out[i] = !around.empty() && truth[i] - truth[i - 1] < 0.8 * around[around.size() / 2];
    }
    return out;
}

// The figures of `beats` against `truth` (ignored: reference beats a beat found near is neither
// matched nor extra) with the reference moved by delayS.
inline BeatScore scoreBeatsAt(const std::vector<double> &beats, std::vector<double> truth,
                              const std::vector<double> &ignored, double delayS, double fromS, double toS,
                              double toleranceS, const std::vector<std::pair<double, double>> &gaps,
                              const std::vector<double> &ibis = {}, bool showMisses = false) {
    BeatScore s;
    s.delayS = delayS;
    // Every reference beat, left out or not: an interval is scored against the RR interval that
    // ends at its own R-peak, never against two RR intervals around one left out.
    std::vector<double> every = truth;
    every.insert(every.end(), ignored.begin(), ignored.end());
    std::sort(every.begin(), every.end());
    auto adjacent = [&every, delayS](double from, double to) {
        const auto it = std::upper_bound(every.begin(), every.end(), from - delayS + 1e-9);
        return it == every.end() || *it >= to - delayS - 1e-9;
    };
    auto inGap = [&gaps](double lightS) {
        for (const auto &g : gaps)
            if (lightS >= g.first && lightS < g.second) return true;
        return false;
    };
    // A reference beat whose pulse would reach the finger in a gap has none to see.
    truth.erase(std::remove_if(truth.begin(), truth.end(), [&](double t) { return inGap(t + s.delayS); }),
                truth.end());

    std::vector<double> ref;
    for (double t : truth) {
        if (t >= fromS && t < toS) ref.push_back(t + s.delayS);
    }
    std::vector<double> got;
    std::vector<double> gotIbis;  // the printed interval of each, or that from the beat before
    for (std::size_t k = 0; k < beats.size(); ++k) {
        const double b = beats[k];
        if (b - s.delayS < fromS - toleranceS || b - s.delayS >= toS + toleranceS) continue;
        bool skip = false;
        for (double t : ignored) skip = skip || std::fabs(b - s.delayS - t) <= toleranceS;
        // A beat at the stretch's edge that belongs to a reference beat just outside it is not extra.
        for (double t : truth)
            skip = skip || ((t < fromS || t >= toS) && std::fabs(b - s.delayS - t) <= toleranceS);
        skip = skip || inGap(b);
        if (skip) continue;
        got.push_back(b);
        gotIbis.push_back(k < ibis.size() ? ibis[k] : (k > 0 ? b - beats[k - 1] : 0.0));
    }
    s.reference = ref.size();
    std::vector<long> match(got.size(), -1);  // index into ref
    std::size_t j = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        while (j < got.size() && got[j] < ref[i] - toleranceS) ++j;
        if (j < got.size() && std::fabs(got[j] - ref[i]) <= toleranceS) {
            match[j] = static_cast<long>(i);
            ++s.matched;
            ++j;
        }
    }
    for (long m : match) s.extra += m < 0;
    if (showMisses) {
        std::vector<bool> hit(ref.size(), false);
        for (long m : match)
            if (m >= 0) hit[static_cast<std::size_t>(m)] = true;
        for (std::size_t i = 0; i < ref.size(); ++i)
            if (!hit[i]) std::printf("  missed %.2f\n", ref[i] - s.delayS);
        for (std::size_t k = 0; k < got.size(); ++k)
            if (match[k] < 0) std::printf("  extra %.2f\n", got[k] - s.delayS);
    }
    s.sensitivity = ref.empty() ? 0.0 : static_cast<double>(s.matched) / static_cast<double>(ref.size());
    s.predictivity = got.empty() ? 0.0 : static_cast<double>(s.matched) / static_cast<double>(got.size());
    double sum = 0.0;
    double ibiSum = 0.0;
    std::vector<double> errors;
    for (std::size_t k = 1; k < got.size(); ++k) {
        if (match[k] < 0 || match[k - 1] < 0 || match[k] != match[k - 1] + 1) continue;
        const auto r = static_cast<std::size_t>(match[k]);
        if (!adjacent(ref[r - 1], ref[r])) continue;
        const double e = std::fabs((got[k] - got[k - 1]) - (ref[r] - ref[r - 1])) * 1000.0;
        errors.push_back(e);
        sum += e;
        ibiSum += std::fabs(gotIbis[k] - (ref[r] - ref[r - 1])) * 1000.0;
        ++s.intervals;
    }
    std::sort(errors.begin(), errors.end());
    if (!errors.empty()) {
        s.medianErrorMs = errors[errors.size() / 2];
        s.p95ErrorMs = errors[errors.size() * 95 / 100];
    }
    s.intervalErrorMs = s.intervals > 0 ? sum / static_cast<double>(s.intervals) : 0.0;
    s.ibiErrorMs = s.intervals > 0 ? ibiSum / static_cast<double>(s.intervals) : 0.0;
    return s;
}

// Scores `beats` against `truth` between fromS and toS (reference time), leaving out the
// stretches in `gaps` (the light's own time, pairs of from and to: no pulse to see, so no
// reference beat whose pulse would fall there, nor any beat found there) and the reference
// beats marked in `ignore` (a beat found there is neither matched nor extra); tolerance in
// seconds. The delay (the pulse's arrival time, with any delay of the recorder's pleth) is found
// first: of the delays from 0 to 2 s, 5 ms apart, that match nearly the most beats within the
// tolerance, each refined to the median distance of the matched beats from their own reference
// beats, the one that matches the most; but a delay a whole beat off matches nearly as many and
// pairs each interval with its neighbour's, so one matching nearly as many whose intervals agree
// far better with the reference's wins (where the reference keeps a clock of its own, a chest
// strap, nothing else tells them apart). ibis, where given, are the intervals the detector printed
// with each beat, seconds, scored beside the beat times' own.
inline BeatScore scoreBeats(const std::vector<double> &beats, const std::vector<double> &allTruth,
                            double fromS, double toS, double toleranceS = 0.150,
                            const std::vector<std::pair<double, double>> &gaps = {},
                            const std::vector<bool> &ignore = {}, const std::vector<double> &ibis = {}) {
    std::vector<double> truth;
    std::vector<double> ignored;
    for (std::size_t i = 0; i < allTruth.size(); ++i)
        (i < ignore.size() && ignore[i] ? ignored : truth).push_back(allTruth[i]);
    if (beats.empty() || truth.empty()) return BeatScore{};
    auto nearest = [&truth](double t) {
        const auto it = std::lower_bound(truth.begin(), truth.end(), t);
        double best = it != truth.end() ? *it - t : 1e9;
        if (it != truth.begin() && t - *(it - 1) < std::fabs(best)) best = *(it - 1) - t;
        return best;  // from t to the nearest reference beat
    };
    std::vector<std::size_t> counts;
    std::size_t most = 0;
    for (int k = 0; k <= 400; ++k) {
        std::size_t n = 0;
        for (double b : beats) n += std::fabs(nearest(b - 0.005 * k)) <= toleranceS;
        counts.push_back(n);
        most = std::max(most, n);
    }
    std::vector<BeatScore> candidates;
    for (int k = 0; k <= 400; ++k) {
        const std::size_t n = counts[static_cast<std::size_t>(k)];
        // The peaks of the count only, nearly as high as the highest.
        if (10 * n < 9 * most || (k > 0 && counts[k - 1] > n) || (k < 400 && counts[k + 1] > n)) continue;
        if (k > 0 && counts[k - 1] == n) continue;  // a plateau counts once
        const double d = 0.005 * k;
        std::vector<double> delays;
        for (double b : beats) {
            const double off = nearest(b - d);
            if (std::fabs(off) <= toleranceS) delays.push_back(d - off);
        }
        std::sort(delays.begin(), delays.end());
        const BeatScore s = scoreBeatsAt(beats, truth, ignored, delays[delays.size() / 2], fromS, toS,
                                         toleranceS, gaps, ibis);
        candidates.push_back(s);
    }
    // The most beats matched, unless a delay matching nearly as many pairs the intervals far better.
    BeatScore best = candidates.front();
    for (const BeatScore &c : candidates)
        if (c.matched > best.matched) best = c;
    const BeatScore mostMatched = best;
    for (const BeatScore &c : candidates)
        if (100 * c.matched >= 97 * mostMatched.matched && c.intervalErrorMs < 0.7 * best.intervalErrorMs)
            best = c;
    if (std::getenv("LUMIRO_SHOW_MISSES"))
        scoreBeatsAt(beats, truth, ignored, best.delayS, fromS, toS, toleranceS, gaps, ibis, true);
    return best;
}

// RMSSD (ms) of the reference beats in [fromS, toS), leaving out the differences next to an
// interval more than 20 % away from the median of its neighbours (an ectopic beat and its pause).
inline double referenceRmssdMs(const std::vector<double> &truth, double fromS, double toS) {
    std::vector<double> rr;
    for (std::size_t i = 1; i < truth.size(); ++i) {
        if (truth[i - 1] >= fromS && truth[i] < toS) rr.push_back(truth[i] - truth[i - 1]);
    }
    auto normal = [&](std::size_t i) {
        std::vector<double> around;
        for (std::size_t k = (i >= 5 ? i - 5 : 0); k < std::min(rr.size(), i + 6); ++k)
            if (k != i) around.push_back(rr[k]);
        if (around.empty()) return true;
        std::sort(around.begin(), around.end());
        const double med = around[around.size() / 2];
        return std::fabs(rr[i] - med) <= 0.2 * med;
    };
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 1; i < rr.size(); ++i) {
        if (!normal(i) || !normal(i - 1)) continue;
        const double d = (rr[i] - rr[i - 1]) * 1000.0;
        sum += d * d;
        ++n;
    }
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}
