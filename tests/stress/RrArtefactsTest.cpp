#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "stress/RrArtefacts.h"

namespace {

// 90 intervals of 800 ms with white beat-to-beat variability of the given RMSSD.
std::vector<double> rhythm(double rmssdMs, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> spread(0.0, rmssdMs / std::sqrt(2.0));
    std::vector<double> rr(90);
    for (double &v : rr) v = 800.0 + spread(random);
    return rr;
}

std::vector<bool> marked(const std::vector<double> &rr) {
    bool out[RrArtefacts::capacity] = {};
    RrArtefacts::mark(rr.data(), rr.size(), out);
    return std::vector<bool>(out, out + rr.size());
}

TEST(RrArtefacts, AHeartsOwnVariabilityIsNoArtefact) {
    // Under a threshold of about 3.5 sigma with the pattern asked for, a clean rhythm loses
    // next to nothing, whatever its variability.
    std::size_t total = 0, count = 0;
    for (double rmssd : {5.0, 20.0, 60.0})
        for (unsigned seed = 1; seed <= 10; ++seed) {
            const std::vector<bool> m = marked(rhythm(rmssd, seed));
            for (bool b : m) count += b ? 1 : 0;
            total += m.size();
        }
    EXPECT_LE(static_cast<double>(count), 0.01 * static_cast<double>(total));
}

TEST(RrArtefacts, EctopicMissedExtraAndMistimedBeats) {
    struct Case {
        const char *name;
        double rmssdMs;
        std::vector<double> in;      // put in place at interval 45 on
        std::vector<bool> expected;  // intervals 45... marked
    };
    const Case cases[] = {
        // 15 % early, then the compensatory pause: both within the 20 % rule.
        {"PrematureBeat", 5.0, {680.0, 920.0}, {true, true}},
        {"MissedBeat", 5.0, {1600.0}, {true}},
        {"ExtraBeat", 5.0, {400.0, 400.0}, {true, true}},
        // A beat timed 30 ms late: beyond what a heart of 5 ms RMSSD varies, not one of 60 ms.
        {"MistimedOnASteadyHeart", 5.0, {830.0, 770.0}, {true, true}},
        {"MistimedOnAVariableHeart", 60.0, {830.0, 770.0}, {false, false}},
    };
    for (const Case &c : cases) {
        std::vector<double> rr = rhythm(c.rmssdMs, 3);
        for (std::size_t k = 0; k < c.in.size(); ++k) rr[45 + k] = c.in[k];
        const std::vector<bool> m = marked(rr);
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(m[45 + k], c.expected[k]) << c.name << " " << k;
        // The intervals well away from it stay.
        for (std::size_t k = 0; k < 40; ++k) EXPECT_FALSE(m[k]) << c.name << " " << k;
    }
}

TEST(RrArtefacts, ShortSeries) {
    const std::vector<double> rr = {800.0, 1600.0};
    EXPECT_EQ(marked(rr), std::vector<bool>({false, false}));
    EXPECT_EQ(marked({}), std::vector<bool>());
}

}  // namespace
