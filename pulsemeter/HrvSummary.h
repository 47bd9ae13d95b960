#pragma once

#include <cstddef>

// Short-term heart-rate variability over the accepted intervals of one report
// period: SDNN (standard deviation of the intervals) and RMSSD (root mean square
// of the differences between successive intervals, taken only where two
// accepted intervals follow each other). Fixed storage, no allocation.
class HrvSummary {
public:
    // 10 s at 220 bpm is under 40 beats.
    static constexpr std::size_t capacity = 64;

    struct Figures {
        std::size_t beats = 0;
        double sdnnMs = 0.0;
        double rmssdMs = 0.0;
    };

    // One accepted interval; followsAccepted says the interval before it was accepted too.
    void add(double ibiMs, bool followsAccepted);
    Figures figures() const;
    void clear();

private:
    double intervals[capacity] = {};
    bool successive[capacity] = {};
    std::size_t count = 0;
};
