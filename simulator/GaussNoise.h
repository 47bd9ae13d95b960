#pragma once

#include <cmath>
#include <cstdint>

// Seeded normal noise from a xorshift64* generator and the Box-Muller transform: plain
// arithmetic, so it may run inside a tick.
class GaussNoise {
public:
    explicit GaussNoise(uint64_t seed) : state(mix(seed)) {}

    // One draw with mean 0 and the given standard deviation.
    double next(double sigma) {
        const double u1 = uniform();
        const double u2 = uniform();
        return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    static uint64_t mix(uint64_t z) {
        // splitmix64, so that seeds 0, 1, 2 ... give unrelated, never-zero states
        z += 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return z == 0 ? 1 : z;
    }

    // Uniform in (0, 1]: never 0, so its logarithm is finite.
    double uniform() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const uint64_t r = state * 0x2545F4914F6CDD1DULL;
        return (static_cast<double>(r >> 11) + 1.0) * (1.0 / 9007199254740992.0);
    }

    uint64_t state;
};
