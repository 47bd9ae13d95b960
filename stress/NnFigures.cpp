/*
 * Computes the figures of one window in two passes over the same intervals: first those that
 * depend on their order in time, then, on a sorted copy, the median, range and fullest bin behind
 * the stress index. A figure that cannot be formed keeps its initial 0.
 */
#include "stress/NnFigures.h"

#include <algorithm>
#include <cmath>

#include "stress/StressWindow.h"

NnFigures NnFigures::of(const double *nnMs, const bool *follows, std::size_t n) {
    NnFigures f;
    if (n > StressWindow::capacity) n = StressWindow::capacity;
    f.intervals = n;
    if (n == 0) return f;

    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += nnMs[i];
    f.meanNnMs = sum / static_cast<double>(n);
    f.rateBpm = f.meanNnMs > 0.0 ? 60000.0 / f.meanNnMs : 0.0;
    if (n >= 2) {
        double squares = 0.0;
        for (std::size_t i = 0; i < n; ++i) squares += (nnMs[i] - f.meanNnMs) * (nnMs[i] - f.meanNnMs);
        f.sdnnMs = std::sqrt(squares / static_cast<double>(n - 1));
    }
    double diffSquares = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        // A difference across a gap would count the left-out beats as variability.
        if (!follows[i]) continue;
        const double d = nnMs[i] - nnMs[i - 1];
        diffSquares += d * d;
        ++f.differences;
    }
    if (f.differences > 0) {
        f.rmssdMs = std::sqrt(diffSquares / static_cast<double>(f.differences));
        // The logarithm of 0 is minus infinity, so equal intervals leave lnRmssd at 0.
        if (f.rmssdMs > 0.0) f.lnRmssd = std::log(f.rmssdMs);
    }

    // Fixed storage: the window never holds more than its capacity.
    double sorted[StressWindow::capacity] = {};
    std::copy(nnMs, nnMs + n, sorted);
    std::sort(sorted, sorted + n);
    f.moMs = n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    f.mxdmnMs = sorted[n - 1] - sorted[0];
    std::size_t fullest = 0;
    // Sorting puts each bin's values side by side, so the longest run is the fullest bin. For 790,
    // 810, 840 and 860 ms the bins are 15, 16, 16 and 17: AMo is 50 %, Mo 0.825 s, MxDMn 0.07 s
    // and SI about 433.
    for (std::size_t i = 0; i < n;) {
        const double bin = std::floor(sorted[i] / binMs);
        std::size_t j = i;
        while (j < n && std::floor(sorted[j] / binMs) == bin) ++j;
        fullest = std::max(fullest, j - i);
        i = j;
    }
    f.amoPercent = 100.0 * static_cast<double>(fullest) / static_cast<double>(n);
    if (f.mxdmnMs > 0.0 && f.moMs > 0.0) {
        f.stressIndex = f.amoPercent / (2.0 * (f.moMs / 1000.0) * (f.mxdmnMs / 1000.0));
        f.sqrtStressIndex = std::sqrt(f.stressIndex);
    }
    return f;
}
