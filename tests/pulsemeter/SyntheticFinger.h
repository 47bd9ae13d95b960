#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// A fingertip of our own making, light in lux against time: a steady light,
// dimmed once a beat by a systolic wave and a dicrotic wave on its run-off, with
// beat-to-beat variation of the interval and a slow drift of the light (breathing,
// the finger's pressure).
struct SyntheticFinger {
    double lux = 1000.0;
    double depth = 0.02;  // of the light, at the systolic peak
    double bpm = 72.0;
    double variation = 0.0;  // of the interval, standard deviation as a fraction
    double dicrotic = 0.4;   // height of the dicrotic wave against the systolic one
    double drift = 0.0;      // of the light, amplitude of the slow swing
    unsigned seed = 7;
    double seconds = 60.0;

    double swingBpm = 0.0;       // the rate swings this far either way of bpm...
    double swingPeriodS = 20.0;  // ...once in this time (an irregular rhythm)
    double ectopicEvery = 0.0;   // beats; a premature beat (at 60 % of the interval, half the pulse)
                                 // then a compensatory pause, about once in this many (0: none)

    std::vector<double> beatStarts;
    std::vector<double> heights;  // of each beat's pulse, against depth

    SyntheticFinger &build() {
        std::mt19937 rng(seed);
        std::normal_distribution<double> spread(0.0, 1.0);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        beatStarts.clear();
        heights.clear();
        for (double t = 0.2; t < seconds + 3.0;) {
            const double rate = bpm + swingBpm * std::sin(2.0 * M_PI * t / swingPeriodS);
            const double interval = 60.0 / rate * (1.0 + variation * spread(rng));
            if (ectopicEvery > 0.0 && t > 15.0 && chance(rng) < 1.0 / ectopicEvery) {
                beatStarts.push_back(t);
                heights.push_back(1.0);
                beatStarts.push_back(t + 0.6 * interval);
                heights.push_back(0.5);
                t += 2.0 * interval;
                continue;
            }
            beatStarts.push_back(t);
            heights.push_back(1.0);
            t += interval;
        }
        return *this;
    }

    double operator()(double t) const {
        double p = 0.0;
        const auto next = std::upper_bound(beatStarts.begin(), beatStarts.end(), t);
        if (next != beatStarts.begin() && next != beatStarts.end()) {
            const double start = *(next - 1);
            // The wave lasts as long as a beat at the rhythm's pace, whatever the next interval: a
            // heart's pulse does not know when the next beat comes (a premature beat cuts it short).
            const double length = 60.0 / (bpm + swingBpm * std::sin(2.0 * M_PI * start / swingPeriodS));
            const double phase = (t - start) / length;
            const double h = heights[static_cast<std::size_t>(next - beatStarts.begin()) - 1];
            p = phase < 1.0 ? h * (systolic(phase) + dicrotic * wave(phase, 0.45, 0.06)) : 0.0;
        }
        const double slow =
            1.0 + drift * (0.7 * std::sin(2 * M_PI * 0.2 * t) + 0.3 * std::sin(2 * M_PI * 0.03 * t));
        return lux * slow * (1.0 - depth * p);
    }

    // True intervals (s) of the beats starting after t0.
    std::vector<double> intervalsAfter(double t0) const {
        std::vector<double> out;
        for (std::size_t i = 1; i < beatStarts.size(); ++i) {
            if (beatStarts[i] > t0 && beatStarts[i] < seconds)
                out.push_back(beatStarts[i] - beatStarts[i - 1]);
        }
        return out;
    }

private:
    // A quick rise to the peak at 15 % of the beat, then a slow run-off.
    static double systolic(double phase) {
        return phase < 0.15 ? wave(phase, 0.15, 0.05) : std::exp(-(phase - 0.15) / 0.25);
    }
    static double wave(double phase, double centre, double width) {
        const double z = (phase - centre) / width;
        return std::exp(-0.5 * z * z);
    }
};
