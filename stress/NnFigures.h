#pragma once

#include <cstddef>

// Short-term heart-rate variability of one window of normal-to-normal (NN) intervals, as the
// Task Force of the ESC and NASPE (1996) defines it, and Baevsky's stress index as HRV analysis
// software reports it (Baevsky & Chernikova 2017; Kubios HRV user's guide):
//   mean rate  60000 / mean NN, bpm;   SDNN  sample standard deviation of the NN intervals, ms;
//   RMSSD  root mean square of the differences of successive NN intervals, ms (only where two
//          normal intervals follow each other); ln RMSSD its natural logarithm;
//   SI = AMo / (2 * Mo * MxDMn): Mo the median NN in s, AMo the share of the intervals in the
//          fullest 50 ms bin (bins [k*50, (k+1)*50) ms) in %, MxDMn the longest minus the
//          shortest NN in s; and its square root, the form that is near normally distributed.
struct NnFigures {
    static constexpr double binMs = 50.0;

    std::size_t intervals = 0;    // NN intervals in the window
    std::size_t differences = 0;  // successive differences in RMSSD
    double meanNnMs = 0.0;
    double rateBpm = 0.0;
    double sdnnMs = 0.0;
    double rmssdMs = 0.0;
    double lnRmssd = 0.0;
    double moMs = 0.0;         // the median NN
    double amoPercent = 0.0;   // the fullest bin's share
    double mxdmnMs = 0.0;      // longest minus shortest
    double stressIndex = 0.0;  // 0 when the intervals do not differ at all (SI is unbounded)
    double sqrtStressIndex = 0.0;

    // The figures of n intervals, ms, in the order they came; follows[i] says interval i came
    // straight after interval i-1 (no interval left out between them). Fewer than two intervals,
    // or no successive pair, leave the figures that need them at 0.
    static NnFigures of(const double *nnMs, const bool *follows, std::size_t n);
};
