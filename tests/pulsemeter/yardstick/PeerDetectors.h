#pragma once

#include <vector>

// Published beat detectors, implemented offline from their papers' descriptions, as yardsticks for
// the meter: each gets the same conversions the meter gets (counts, and the times the conversions
// ended) and gives the beat times it finds. Offline, so their filters run forwards and backwards
// (no phase) and their thresholds may look at the whole recording.
namespace peers {

struct Light {
    std::vector<double> counts;
    std::vector<double> times;  // s, when each conversion ended
    double rate = 40.0;         // nominal conversions per second
};

// Elgendi et al. 2013 ("Systolic peak detection in acceleration photoplethysmograms measured from
// emergency responders in tropical conditions", PLoS ONE 8(10):e76585): the pulse band-passed
// 0.5-8 Hz (second-order Butterworth, zero phase), clipped at zero and squared; two event-related
// moving averages, 111 ms (the systolic peak) and 667 ms (the beat); blocks where the first exceeds
// the second plus 0.02 of the squared signal's mean, at least 111 ms wide, each hold one beat,
// timed at the block's highest point, placed between samples by a parabola.
std::vector<double> elgendiBeats(const Light &light);

// A steepest-upstroke detector after Zong et al. 2003 ("An open-source algorithm to detect onset
// of arterial blood pressure pulses", Computers in Cardiology 30:259-262): the slope sum function
// (the rises of the band-passed pulse summed over 128 ms) crossing 0.6 of its recent pulse maxima
// (three times its mean over the first 10 s to start), 250 ms of refractory time after each
// pulse; each pulse timed at the steepest point of its upstroke (the largest first difference of
// the zero-phase band-passed pulse before the slope sum's maximum), placed between samples by a
// parabola.
std::vector<double> slopeSumBeats(const Light &light);

}  // namespace peers
