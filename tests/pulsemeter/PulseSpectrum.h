#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bandpass/Biquad.h"
#include "bandpass/DirectFormI.h"

// Whether a stretch of the light shows a pulse, judged from its spectrum alone: the slow drift
// filtered out, a Hann-windowed DFT over the pulse band, and the band's highest peak against the
// band's median power. A pulse repeats, so its power gathers in one narrow peak (and its
// harmonics); noise and the rest of the drift spread theirs over the band.
namespace spectrum {

struct Peak {
    double hz = 0.0;
    double power = 0.0;
    double medianPower = 0.0;
    double prominence() const { return medianPower > 0.0 ? power / medianPower : 0.0; }
};

// The light without its slow drift: a 4th-order Butterworth high-pass at belowHz run forward
// and then backward, so nothing moves in time and the drift falls with the 8th power of its
// frequency (a swing at 0.2 Hz keeps less than a thousandth of itself). Give it the whole
// recording, not a stretch at a time.
inline std::vector<double> withoutDrift(const std::vector<double> &light, double rate, double belowHz) {
    if (light.size() < 2) return light;
    // Both ends extended by their point reflection (value and slope carry on), so the filter
    // starts and ends without a step to ring on.
    const std::size_t pad = std::min(light.size() - 1, static_cast<std::size_t>(4.0 * rate));
    std::vector<double> x;
    x.reserve(light.size() + 2 * pad);
    for (std::size_t i = pad; i > 0; --i) x.push_back(2.0 * light.front() - light[i]);
    x.insert(x.end(), light.begin(), light.end());
    for (std::size_t i = 1; i <= pad; ++i) x.push_back(2.0 * light.back() - light[light.size() - 1 - i]);
    const double start = x.front();
    for (double &v : x) v -= start;
    const double w0 = 2.0 * M_PI * belowHz / rate;
    const auto highPass = [&x, w0](double q) {
        // One second-order high-pass section, run by the band-pass's own Direct Form I.
        const double alpha = std::sin(w0) / (2.0 * q);
        const double c = std::cos(w0);
        const double a0 = 1.0 + alpha;
        Iir::Biquad section;
        section.b0 = (1.0 + c) / 2.0 / a0;
        section.b1 = -(1.0 + c) / a0;
        section.b2 = section.b0;
        section.a1 = -2.0 * c / a0;
        section.a2 = (1.0 - alpha) / a0;
        Iir::DirectFormI state;
        for (double &v : x) v = state.filter(section, v);
    };
    // The two sections of a 4th-order Butterworth filter.
    const double q1 = 0.5412, q2 = 1.3066;
    for (int pass = 0; pass < 2; ++pass) {
        highPass(q1);
        highPass(q2);
        std::reverse(x.begin(), x.end());
    }
    return {x.begin() + static_cast<std::ptrdiff_t>(pad), x.end() - static_cast<std::ptrdiff_t>(pad)};
}

// Power of the (already windowed) samples at one frequency: a plain DFT term.
inline double powerAt(const std::vector<double> &x, double rate, double hz) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(phase);
        im -= x[i] * std::sin(phase);
    }
    return re * re + im * im;
}

// The highest peak between lowHz and highHz of evenly spaced samples at rate a second (a stretch
// of what withoutDrift gives), on a grid of stepHz.
inline Peak pulsePeak(std::vector<double> x, double rate, double lowHz = 0.5, double highHz = 4.0,
                      double stepHz = 0.01) {
    const std::size_t n = x.size();
    if (n < 2) return {};
    for (std::size_t i = 0; i < n; ++i)
        x[i] *= 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
    const auto steps = static_cast<std::size_t>(std::lround((highHz - lowHz) / stepHz));
    std::vector<double> power(steps + 1);
    for (std::size_t k = 0; k <= steps; ++k)
        power[k] = powerAt(x, rate, lowHz + stepHz * static_cast<double>(k));

    std::vector<double> sorted = power;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    Peak p;
    p.medianPower = sorted[sorted.size() / 2];
    std::size_t top = 0;
    for (std::size_t k = 1; k <= steps; ++k)
        if (power[k] > power[top]) top = k;
    p.hz = lowHz + stepHz * static_cast<double>(top);
    p.power = power[top];
    return p;
}

}  // namespace spectrum
