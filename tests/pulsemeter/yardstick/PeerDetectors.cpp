#include "tests/pulsemeter/yardstick/PeerDetectors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "bandpass/Iir.h"

namespace peers {

namespace {

// The pulse (more blood, less light, so the counts turned over) band-passed 0.5-8 Hz forwards and
// backwards: no phase, the magnitude squared.
std::vector<double> zeroPhasePulse(const Light &light) {
    const std::vector<double> &x = light.counts;
    std::vector<double> y(x.size());
    if (x.empty()) return y;
    Iir::Butterworth::BandPass<2, Iir::DirectFormI> band;
    band.setup(light.rate, 0.5 * (0.5 + 8.0), 8.0 - 0.5);
    band.reset();
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = band.filter(x[0] - x[i]);
    band.reset();
    for (std::size_t i = x.size(); i-- > 0;) y[i] = band.filter(y[i] - y.back());
    return y;
}

// The time at a fractional sample index, between the conversions' end times.
double timeAt(const Light &light, double index) {
    const auto n = light.times.size();
    const double clamped = std::clamp(index, 0.0, static_cast<double>(n - 1));
    const auto i = static_cast<std::size_t>(clamped);
    if (i + 1 >= n) return light.times[n - 1];
    return light.times[i] + (clamped - static_cast<double>(i)) * (light.times[i + 1] - light.times[i]);
}

// Where a parabola through three samples around a maximum at i peaks, as a fractional index.
double parabolicPeak(const std::vector<double> &v, std::size_t i) {
    if (i == 0 || i + 1 >= v.size()) return static_cast<double>(i);
    const double a = v[i - 1], b = v[i], c = v[i + 1];
    const double bend = a - 2.0 * b + c;
    const double offset = bend < 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    return static_cast<double>(i) + offset;
}

// The centred moving average of v over w samples.
std::vector<double> movingAverage(const std::vector<double> &v, std::size_t w) {
    std::vector<double> sum(v.size() + 1, 0.0);
    for (std::size_t i = 0; i < v.size(); ++i) sum[i + 1] = sum[i] + v[i];
    std::vector<double> out(v.size());
    const std::size_t half = w / 2;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t from = i >= half ? i - half : 0;
        const std::size_t to = std::min(v.size(), i + (w - half));
        out[i] = (sum[to] - sum[from]) / static_cast<double>(to - from);
    }
    return out;
}

}  // namespace

std::vector<double> elgendiBeats(const Light &light) {
    const std::vector<double> s = zeroPhasePulse(light);
    std::vector<double> z(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) z[i] = s[i] > 0.0 ? s[i] * s[i] : 0.0;
    const auto w1 = static_cast<std::size_t>(std::lround(0.111 * light.rate));
    const auto w2 = static_cast<std::size_t>(std::lround(0.667 * light.rate));
    const std::vector<double> peak = movingAverage(z, w1);
    const std::vector<double> beat = movingAverage(z, w2);
    const double alpha = 0.02 * (z.empty() ? 0.0 : std::accumulate(z.begin(), z.end(), 0.0) / z.size());
    std::vector<double> beats;
    std::size_t i = 0;
    while (i < s.size()) {
        if (peak[i] <= beat[i] + alpha) {
            ++i;
            continue;
        }
        const std::size_t from = i;
        while (i < s.size() && peak[i] > beat[i] + alpha) ++i;
        if (i - from < w1) continue;
        const auto top =
            static_cast<std::size_t>(std::max_element(s.begin() + from, s.begin() + i) - s.begin());
        beats.push_back(timeAt(light, parabolicPeak(s, top)));
    }
    return beats;
}

std::vector<double> slopeSumBeats(const Light &light) {
    const std::vector<double> s = zeroPhasePulse(light);
    const std::size_t n = s.size();
    std::vector<double> rise(n, 0.0);  // the first difference, and its positive part summed
    for (std::size_t i = 1; i < n; ++i) rise[i] = s[i] - s[i - 1];
    const auto w = static_cast<std::size_t>(std::lround(0.128 * light.rate));
    std::vector<double> ssf(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = (i + 1 >= w ? i + 1 - w : 0); k <= i; ++k) ssf[i] += std::max(rise[k], 0.0);

    const auto first = std::min(n, static_cast<std::size_t>(10.0 * light.rate));
    double typical = first > 0 ? 3.0 * std::accumulate(ssf.begin(), ssf.begin() + first, 0.0) / first : 0.0;
    const auto refractory = static_cast<std::size_t>(std::lround(0.25 * light.rate));
    const auto search = static_cast<std::size_t>(std::lround(0.15 * light.rate));
    std::vector<double> beats;
    std::size_t i = 1;
    while (i < n) {
        if (!(ssf[i] > 0.6 * typical && ssf[i - 1] <= 0.6 * typical)) {
            ++i;
            continue;
        }
        // The slope sum's maximum within 150 ms: the upstroke's end.
        const std::size_t end = std::min(n - 1, i + search);
        const auto top =
            static_cast<std::size_t>(std::max_element(ssf.begin() + i, ssf.begin() + end + 1) - ssf.begin());
        typical += (ssf[top] - typical) / 10.0;
        // The steepest point of the upstroke: the largest rise from the window before the
        // crossing up to the slope sum's maximum.
        const std::size_t from = i >= w ? i - w : 1;
        const auto steepest = static_cast<std::size_t>(
            std::max_element(rise.begin() + from, rise.begin() + top + 1) - rise.begin());
        // A rise between samples steepest-1 and steepest: its time is half a sample earlier.
        beats.push_back(timeAt(light, parabolicPeak(rise, steepest) - 0.5));
        i = std::max(top, i + refractory);
    }
    return beats;
}

}  // namespace peers
