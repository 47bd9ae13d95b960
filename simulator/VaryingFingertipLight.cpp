#include "simulator/VaryingFingertipLight.h"

#include <cmath>

namespace {

// Two uniform numbers in (0, 1) from a beat's index and the seed (splitmix64), then Box-Muller:
// the same beat has the same irregularity however often it is asked for.
double normalOf(uint64_t seed, uint64_t k) {
    const auto mix = [](uint64_t z) {
        z += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    const uint64_t a = mix(seed * 0x100000001b3ULL + 2 * k);
    const uint64_t b = mix(seed * 0x100000001b3ULL + 2 * k + 1);
    const double u1 = (static_cast<double>(a >> 11) + 0.5) / 9007199254740992.0;
    const double u2 = (static_cast<double>(b >> 11) + 0.5) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

}  // namespace

VaryingFingertipLight::VaryingFingertipLight(double lux, double depth, const Rhythm &r)
    : level(lux), depth(depth), rhythm(r), shape(lux, r.bpm, depth) {
    beatLength = interval(0.0, 0);
}

double VaryingFingertipLight::stressShare(double t) const {
    if (rhythm.stressAtS < 0.0) return 0.0;
    const auto ramp = [](double x) { return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : x; };
    double share = ramp((t - rhythm.stressAtS) / rampS);
    if (rhythm.stressForS > 0.0) share -= ramp((t - rhythm.stressAtS - rhythm.stressForS) / rampS);
    return share;
}

double VaryingFingertipLight::interval(double t, uint64_t k) const {
    const double s = stressShare(t);
    const double mean = 60.0 / (rhythm.bpm + s * rhythm.stressBpm);
    const double rmssd = rhythm.rmssdMs * 1e-3 * (1.0 - 0.5 * s);
    // Successive differences of A sin(w t) over a beat T have the mean square 2 A^2 sin^2(w T / 2);
    // of independent parts with spread sigma, 2 sigma^2.
    const double half = std::sin(M_PI * breathingHz * mean);
    const double breathing = rmssd * std::sqrt(0.375) / (half > 0.05 ? half : 0.05);
    const double irregular = rmssd * std::sqrt(0.125);
    const double v =
        mean + breathing * std::sin(2.0 * M_PI * breathingHz * t) + irregular * normalOf(rhythm.seed, k);
    // No interval shorter than a third of the beat: a heart cannot beat twice at once.
    return v > mean / 3.0 ? v : mean / 3.0;
}

double VaryingFingertipLight::lux(double seconds) const {
    // Runs in a tick: arithmetic only.
    if (seconds < beatStart) {
        beatStart = 0.0;
        beatIndex = 0;
        beatLength = interval(0.0, 0);
    }
    while (seconds >= beatStart + beatLength) {
        beatStart += beatLength;
        ++beatIndex;
        beatLength = interval(beatStart, beatIndex);
    }
    if (depth == 0.0) return level;
    return level * (1.0 - depth * shape.pulse((seconds - beatStart) / beatLength));
}
