#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Tells the sensor's new conversions from repeats of the last one, and when each ended.
//
// The VEML6030 paces its conversions by its own oscillator, a few per cent off nominal and
// drifting with temperature, and says nothing when a new count is ready. So the sensor is read
// several times a conversion, and this keeps a phase-locked estimate of the chip's conversion
// times: each change of the count brackets the end of a conversion between two readings; the
// brackets' middles steer the estimated phase and period (an alpha-beta tracker, least squares
// over the first readings; the period first measured, and always bounded, by narrow brackets some
// conversions apart). A conversion whose end passed half a period ago without a change
// gave the same count again and is handed on as such; so every conversion comes out exactly
// once, in order, stamped with the estimated time it ended. The chip keeps only its latest
// count: a reading held up past a conversion (a busy machine) lost the ones made meanwhile, and
// those do not come out at all, so the times tell the gap. Fixed storage, no allocation: it runs
// in the sampling tick.
class ConversionClock {
public:
    struct Conversion {
        uint16_t count = 0;
        int64_t endNs = 0;
    };
    static constexpr std::size_t maxPerRead = 8;

    explicit ConversionClock(int64_t nominalPeriodNs);

    // How often to read the sensor: between five and six times a conversion, at a ratio that
    // never locks to the conversions (the golden section), so the brackets fall at every phase
    // and their middles average out to the true ends.
    static constexpr double pollsPerConversion = 5.618034;
    static long pollPeriodNs(long nominalPeriodNs) {
        return std::lround(static_cast<double>(nominalPeriodNs) / pollsPerConversion);
    }

    // One reading of the count, taken between beforeNs and afterNs. Writes the conversions it
    // completes (at most maxPerRead) to out and returns how many.
    std::size_t read(uint16_t count, int64_t beforeNs, int64_t afterNs, Conversion *out);

    // The chip's conversion period as estimated so far, ns.
    double periodNs() const { return period; }
    // A change of the count has been seen: the phase is measured, not guessed.
    bool locked() const { return observations > 0; }

private:
    double endOf(int64_t k) const { return phase + static_cast<double>(k - phaseIndex) * period; }
    // Hands on conversion `next` with the count.
    void emit(uint16_t count, Conversion *out, std::size_t &n);
    // A reading more than a conversion after the last one.
    void late(uint16_t count, double beforeNs, double afterNs, Conversion *out, std::size_t &n);
    void observe(int64_t k, double endNs, double widthNs, double earliestNs, double latestNs, bool numbered);

    double nominal;
    double period;
    double phase = 0.0;      // estimated end of conversion phaseIndex, ns
    int64_t phaseIndex = 0;  // conversions are numbered from the first change seen
    int64_t next = 0;        // the next conversion to hand on
    int64_t unsure = -1;     // one whose count a late reading may or may not have read
    uint64_t observations = 0;
    bool phaseGuessed = false;  // locked on a wide bracket
    bool haveLast = false;
    uint16_t lastCount = 0;
    double lastMidNs = 0.0;
    double lastBeforeNs = 0.0;
    // Narrow brackets some way back: the conversion that ended in each, and the bracket.
    int64_t anchorIndex = -1;
    double anchorEarliest = 0.0, anchorLatest = 0.0, anchorEnd = 0.0;
    int64_t newerIndex = -1;
    double newerEarliest = 0.0, newerLatest = 0.0, newerEnd = 0.0;
    bool periodMeasured = false;
    int64_t measuredOver = 0;  // conversions between the brackets that last measured the period
    double firstMidNs = 0.0;
};
