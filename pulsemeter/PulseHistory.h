#pragma once

#include <cstddef>
#include <cstdint>

// The last samples of the light, each by its index from the first: the band-passed light, the
// count itself and the time its conversion ended. What the upstroke timing and the beat shape
// look back on. Fixed storage, no allocation.
class PulseHistory {
public:
    static constexpr std::size_t size = 128;  // samples; longer than any upstroke

    void add(double band, double count, double timeS) {
        const std::size_t at = next++ % size;
        bands[at] = band;
        counts[at] = count;
        times[at] = timeS;
    }
    // The index of the next sample: one past the newest.
    uint64_t end() const { return next; }
    // Sample i is still held.
    bool holds(uint64_t i) const { return next - i <= size; }

    double band(uint64_t i) const { return bands[i % size]; }
    double count(uint64_t i) const { return counts[i % size]; }
    double timeS(uint64_t i) const { return times[i % size]; }

private:
    uint64_t next = 0;
    double bands[size] = {};
    double counts[size] = {};
    double times[size] = {};
};
