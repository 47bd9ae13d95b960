// Our Butterworth band-pass against responses that scipy computed for the same designs
// (tools/make_bandpass_fixture.py writes butterworth_reference.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bandpass/Iir.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Design {
    int order = 0;
    double rate = 0, centre = 0, width = 0;
    double decay = 0;                                    // slowest pole's decay, 1/s
    double unity = 0;                                    // frequency of gain 1
    std::vector<std::pair<double, double>> magnitudes;   // frequency, |H|
    std::vector<std::pair<long, double>> impulse, step;  // sample index, output
};

std::vector<Design> loadReference() {
    std::ifstream in(BANDPASS_REFERENCE);
    if (!in) throw std::runtime_error("open " BANDPASS_REFERENCE ": cannot read");
    std::vector<Design> designs;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        if (!(fields >> kind) || kind[0] == '#') continue;
        if (kind == "design") {
            designs.emplace_back();
            Design &d = designs.back();
            fields >> d.order >> d.rate >> d.centre >> d.width >> d.decay;
        } else if (designs.empty()) {
            throw std::runtime_error("reference: '" + kind + "' before any design");
        } else if (kind == "unity") {
            fields >> designs.back().unity;
        } else {
            double key = 0, value = 0;
            fields >> key >> value;
            if (kind == "magnitude") designs.back().magnitudes.emplace_back(key, value);
            if (kind == "impulse") designs.back().impulse.emplace_back(static_cast<long>(key), value);
            if (kind == "step") designs.back().step.emplace_back(static_cast<long>(key), value);
        }
        if (!fields) throw std::runtime_error("reference: bad line '" + line + "'");
    }
    return designs;
}

const std::vector<Design> &reference() {
    static const std::vector<Design> designs = loadReference();
    return designs;
}

// The orders of the reference designs, behind one face so that a table can hold them all.
struct AnyBandPass {
    virtual ~AnyBandPass() = default;
    virtual void setup(double rate, double centre, double width) = 0;
    virtual void reset() = 0;
    virtual double filter(double x) = 0;
};

template <int N>
struct BandPassOf : AnyBandPass {
    Iir::Butterworth::BandPass<N, Iir::DirectFormI> f;
    void setup(double rate, double centre, double width) override { f.setup(rate, centre, width); }
    void reset() override { f.reset(); }
    double filter(double x) override { return f.filter(x); }
};

std::unique_ptr<AnyBandPass> designed(const Design &d) {
    std::unique_ptr<AnyBandPass> f;
    switch (d.order) {
        case 2:
            f = std::make_unique<BandPassOf<2>>();
            break;
        case 3:
            f = std::make_unique<BandPassOf<3>>();
            break;
        case 4:
            f = std::make_unique<BandPassOf<4>>();
            break;
        default:
            throw std::runtime_error("reference: no test filter of order " + std::to_string(d.order));
    }
    f->setup(d.rate, d.centre, d.width);
    f->reset();
    return f;
}

std::string describe(const Design &d) {
    return "order " + std::to_string(d.order) + ", " + std::to_string(d.rate) + " Hz, centre " +
           std::to_string(d.centre) + ", width " + std::to_string(d.width);
}

// Largest difference from the reference samples, relative to the largest reference sample.
double relativeError(AnyBandPass &f, const std::vector<std::pair<long, double>> &expected, bool impulse) {
    double peak = 0, worst = 0;
    long n = 0;
    for (const auto &[index, value] : expected) {
        double y = 0;
        for (; n <= index; ++n) y = f.filter(impulse && n > 0 ? 0.0 : 1.0);
        peak = std::max(peak, std::fabs(value));
        worst = std::max(worst, std::fabs(y - value));
    }
    return worst / peak;
}

// Amplitude of the steady response to a unit sine at `frequency`: a least-squares fit of
// a sin + b cos after every transient has died away (e^-25 of its start).
double measuredGain(AnyBandPass &f, const Design &d, double frequency) {
    const long settle = std::lround(25.0 / d.decay * d.rate);
    const long window = std::max(1000L, std::lround(2.0 * d.rate / frequency));
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (long n = 0; n < settle + window; ++n) {
        const double phase = 2 * kPi * frequency * static_cast<double>(n) / d.rate;
        const double s = std::sin(phase), c = std::cos(phase);
        const double y = f.filter(s);
        if (n < settle) continue;
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// Both we and scipy round coefficients to double. For poles whose decay per sample is delta
// (how near they sit to z = 1), that moves them by about eps/delta and the response by about
// eps/delta^2: 2e-7 at 100 kHz, where scipy's own step response is 2e-8 away from a long-double
// computation. Elsewhere the floor holds.
double tolerance(const Design &d, double floor) {
    const double delta = d.decay / d.rate;
    return std::max(floor, std::numeric_limits<double>::epsilon() / (delta * delta));
}

// Seen: 1.8e-9 (impulse) and 1.9e-8 (step) of the peak at 100 kHz, 1e-14 at the lower rates.
TEST(BandPassTest, ImpulseAndStepResponsesMatchScipy) {
    for (const Design &d : reference()) {
        SCOPED_TRACE(describe(d));
        const auto f = designed(d);
        const double impulseError = relativeError(*f, d.impulse, true);
        f->reset();
        const double stepError = relativeError(*f, d.step, false);
        EXPECT_LT(impulseError, tolerance(d, 1e-12));
        EXPECT_LT(stepError, tolerance(d, 1e-12));
        std::fprintf(stderr, "%s: impulse error %.2g, step error %.2g of the peak\n", describe(d).c_str(),
                     impulseError, stepError);
    }
}

// Measured by filtering sines, so design and filtering are checked together; 1 at the unity
// frequency, which is the geometric centre of the pre-warped edges as in scipy. Seen: within
// 5e-8 of scipy at 100 kHz, 2e-11 elsewhere (the settling sets that floor); 1.3e-11 from 1 at
// the centre.
TEST(BandPassTest, SineGainsMatchScipyWithUnityGainAtTheCentre) {
    for (const Design &d : reference()) {
        SCOPED_TRACE(describe(d));
        for (const auto &[frequency, expected] : d.magnitudes) {
            SCOPED_TRACE("at " + std::to_string(frequency) + " Hz");
            const auto f = designed(d);
            EXPECT_NEAR(measuredGain(*f, d, frequency), expected, tolerance(d, 1e-9) * expected);
        }
        // The gain is set from the coefficients as rounded, so it holds to the measurement's floor.
        EXPECT_NEAR(measuredGain(*designed(d), d, d.unity), 1.0, 1e-9) << "at " << d.unity << " Hz";
    }
}

// Any history left in any section (inputs or outputs) would change the impulse response.
TEST(BandPassTest, ResetMakesItBehaveAsNew) {
    for (const Design &d : reference()) {
        SCOPED_TRACE(describe(d));
        const auto fresh = designed(d);
        const auto used = designed(d);
        unsigned noise = 12345;
        for (int n = 0; n < 5000; ++n) {
            noise = noise * 1103515245u + 12345u;
            used->filter(static_cast<double>(noise >> 16));  // sensor-like counts, 0 to 65535
        }
        used->reset();
        for (int n = 0; n < 2000; ++n) {
            const double x = n == 0 ? 1000.0 : 0.0;
            ASSERT_EQ(used->filter(x), fresh->filter(x)) << "sample " << n;
        }
    }
}

// Two channels, each with its own filter, fed in turn, must come out as if each ran alone.
TEST(BandPassTest, FiltersShareNoState) {
    const Design &d = reference()[0];
    const auto alone = designed(d);
    const auto first = designed(d);
    const auto second = designed(d);
    for (int n = 0; n < 20000; ++n) {
        const double x = 30000.0 + 500.0 * std::sin(2 * kPi * 5.0 * n / d.rate);
        second->filter(65535.0 - x);
        ASSERT_EQ(first->filter(x), alone->filter(x)) << "sample " << n;
    }
}

// A full-scale sensor level switched on and held: the zero at DC must bring the output back to
// nothing, with no growth from rounding, over a run far longer than any transient.
TEST(BandPassTest, HeldFullScaleInputDecaysToNothing) {
    for (const Design &d : reference()) {
        SCOPED_TRACE(describe(d));
        const auto f = designed(d);
        const long samples = std::lround(std::max(10.0, 40.0 / d.decay) * d.rate);
        const long lastSecond = samples - std::lround(d.rate);
        double peak = 0, tail = 0;
        for (long n = 0; n < samples; ++n) {
            const double y = f->filter(65535.0);
            ASSERT_TRUE(std::isfinite(y)) << "sample " << n;
            peak = std::max(peak, std::fabs(y));
            if (n >= lastSecond) tail = std::max(tail, std::fabs(y));
        }
        EXPECT_LT(peak, 2 * 65535.0);
        EXPECT_LT(tail, 1e-9);
    }
}

TEST(BandPassTest, RejectsBandsOutsideTheSampledRangeAndKeepsItsDesign) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate, centre, width;
    };
    const Case bad[] = {
        {100000, 5, 0},      // no band
        {100000, 5, -1},     // edges swapped
        {100000, 2, 4},      // low edge at 0 Hz
        {100000, 1, 4},      // low edge below 0 Hz
        {40, 18, 4},         // high edge at half the rate
        {40, 20, 4},         // high edge above it
        {0, 5, 4.5},         // no sample rate
        {100000, nan, 4.5},  // not a number
        {nan, 5, 4.5},
    };
    const Design &d = reference()[1];
    const auto good = designed(d);
    for (const Case &c : bad) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, centre " + std::to_string(c.centre) + ", width " +
                     std::to_string(c.width));
        const auto f = designed(d);
        EXPECT_THROW(f->setup(c.rate, c.centre, c.width), std::invalid_argument);
        for (int n = 0; n < 50; ++n) {
            const double x = n == 0 ? 1.0 : 0.0;
            ASSERT_EQ(f->filter(x), good->filter(x)) << "sample " << n;
        }
        good->reset();
    }
}

}  // namespace
