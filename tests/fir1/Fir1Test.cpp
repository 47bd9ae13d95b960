#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fir1/Fir1.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

using ::testing::HasSubstr;

// Feeds a unit impulse into a filter at rest: the outputs are its coefficients, exactly.
std::vector<double> coefficientsOf(Fir1 &fir) {
    fir.reset();
    std::vector<double> h;
    for (unsigned k = 0; k < fir.getTaps(); ++k) h.push_back(fir.filter(k == 0 ? 1.0 : 0.0));
    fir.reset();
    return h;
}

// The message of the invalid_argument that loading throws, or "" when it loads.
std::string loadError(const std::string &path, unsigned count) {
    try {
        Fir1 fir(path.c_str(), count);
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "";
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(Fir1Filter, CoefficientKWeightsTheSampleKStepsOld) {
    struct Case {
        std::vector<double> coefficients, inputs, outputs;
    };
    const Case cases[] = {
        {{0.5, 0.5}, {2.0, 4.0, 0.0}, {1.0, 3.0, 2.0}},
        {{1.0, 2.0, 3.0}, {1.0, 0.0, 0.0, 0.0}, {1.0, 2.0, 3.0, 0.0}},
        {{2.5}, {1.0, -2.0, 4.0, 0.5}, {2.5, -5.0, 10.0, 1.25}},
        // Past several wraps of the line: a moving sum of the last three inputs.
        {{1.0, 1.0, 1.0}, {1, 2, 3, 4, 5, 6, 7}, {1, 3, 6, 9, 12, 15, 18}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.coefficients));
        Fir1 fir(c.coefficients.data(), c.coefficients.size());
        EXPECT_EQ(fir.getTaps(), c.coefficients.size());
        for (std::size_t n = 0; n < c.inputs.size(); ++n)
            EXPECT_EQ(fir.filter(c.inputs[n]), c.outputs[n]) << n;
    }
}

TEST(Fir1Filter, TapInputPowerIsTheSumOfSquaresOfTheLine) {
    const double ramp[] = {1.0, -2.0, 0.5, 7.0};
    Fir1 zero(4u);
    Fir1 ramped(ramp, 4);
    for (Fir1 *fir : {&zero, &ramped}) {
        fir->filter(3.0);
        fir->filter(4.0);
        EXPECT_EQ(fir->getTapInputPower(), 25.0);
    }
    // One tap: the line is just the latest sample.
    const double one = 2.0;
    Fir1 single(&one, 1);
    for (double x : {1.0, -3.0, 0.5}) single.filter(x);
    EXPECT_EQ(single.getTapInputPower(), 0.25);
}

TEST(Fir1Filter, ResetClearsTheLineAndKeepsTheCoefficients) {
    const double h[] = {1.0, 2.0, 3.0};
    Fir1 fir(h, 3);
    fir.filter(1.0);
    fir.filter(2.0);
    fir.reset();
    EXPECT_EQ(fir.getTapInputPower(), 0.0);
    EXPECT_EQ(fir.filter(5.0), 5.0);
    EXPECT_EQ(fir.filter(0.0), 10.0);
    EXPECT_EQ(fir.filter(0.0), 15.0);
}

TEST(Fir1Filter, ZeroCoeffClearsTheCoefficientsKeepsTheLineAndRestartsAtSlotZero) {
    const double h[] = {1.0, 2.0, 3.0};
    Fir1 fir(h, 3);
    fir.filter(1.0);
    fir.filter(2.0);  // 1 in slot 0, 2 in slot 1; the next sample would go to slot 2
    fir.zeroCoeff();
    EXPECT_EQ(fir.getTapInputPower(), 5.0);
    EXPECT_EQ(fir.filter(5.0), 0.0);
    // 5 replaced the 1 in slot 0 (5² + 2²); in slot 2 it would have made 1 + 4 + 25.
    EXPECT_EQ(fir.getTapInputPower(), 29.0);
    EXPECT_EQ(fir.filter(-7.0), 0.0);
    EXPECT_THAT(coefficientsOf(fir), ::testing::Each(0.0));
}

TEST(Fir1Lms, EveryConstructorStartsWithRateZeroAndRateZeroChangesNothing) {
    const double h[] = {0.5, -1.25, 3.0};
    Fir1 fromArray(h, 3);
    Fir1 zero(3u);
    EXPECT_EQ(fromArray.getLearningRate(), 0.0);
    EXPECT_EQ(zero.getLearningRate(), 0.0);
    for (double x : {1.0, -2.0, 8.0, 4.0}) fromArray.filter(x);
    fromArray.lms_update(123.0);
    EXPECT_EQ(coefficientsOf(fromArray), std::vector<double>(std::begin(h), std::end(h)));
}

TEST(Fir1Lms, AfterFilterCoefficientZeroMeetsTheOldestSampleAndKTheSampleKMinusOneOlderThanTheNewest) {
    struct Case {
        std::vector<double> inputs;
        std::vector<double> coefficients;  // after one lms_update(2.0) at rate 0.25 from zero
    };
    const Case cases[] = {
        {{1, 2, 3}, {0.5, 1.5, 1.0}},     // line back at slot 0: oldest 1, newest 3, then 2
        {{1, 2, 3, 4}, {1.0, 2.0, 1.5}},  // oldest 2, newest 4, then 3
        {{1, 2}, {0.0, 1.0, 0.5}},        // the slot not yet written counts as the oldest
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.inputs));
        Fir1 fir(3u);
        fir.setLearningRate(0.25);
        for (double x : c.inputs) fir.filter(x);
        double power = fir.getTapInputPower();
        fir.lms_update(2.0);
        EXPECT_EQ(fir.getTapInputPower(), power);  // the line is untouched
        EXPECT_EQ(coefficientsOf(fir), c.coefficients);
    }
}

// A plain model written in sample times rather than slots: y[t] = sum h[k] x[t-k] in k order,
// then the update with the pairing of lms_update straight after filter, and the power of a
// plain circular line summed in slot order. Everything must match to the last bit.
TEST(Fir1Filter, MatchesAPlainConvolutionWithLmsOnRandomInput) {
    std::mt19937_64 rng(20260701);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (unsigned taps : {1u, 2u, 3u, 5u, 16u, 33u, 128u}) {
        SCOPED_TRACE(taps);
        std::vector<double> h(taps);
        for (auto &c : h) c = value(rng);
        Fir1 fir(h.data(), taps);
        const double rate = 0.01;
        fir.setLearningRate(rate);

        std::vector<double> x, slots(taps, 0.0);
        auto sampleAt = [&](long t) { return t < 0 ? 0.0 : x[static_cast<std::size_t>(t)]; };
        for (long t = 0; t < 3L * static_cast<long>(taps) + 7; ++t) {
            x.push_back(value(rng));
            slots[static_cast<std::size_t>(t) % taps] = x.back();
            double expected = 0.0;
            for (unsigned k = 0; k < taps; ++k) expected += sampleAt(t - long(k)) * h[k];
            double y = fir.filter(x.back());
            ASSERT_EQ(y, expected) << "t = " << t;

            double error = value(rng) - y;
            fir.lms_update(error);
            for (unsigned k = 0; k < taps; ++k) {
                double paired = k == 0 ? sampleAt(t + 1 - long(taps)) : sampleAt(t + 1 - long(k));
                h[k] += (paired * error) * rate;
            }
            double power = 0.0;
            for (double s : slots) power += s * s;
            ASSERT_EQ(fir.getTapInputPower(), power) << "t = " << t;
        }
        EXPECT_EQ(coefficientsOf(fir), h);
    }
}

TEST(Fir1Construct, ZeroTapsOrANullArrayThrow) {
    const double h[] = {1.0};
    EXPECT_THROW(Fir1(0u), std::invalid_argument);
    EXPECT_THROW(Fir1(h, 0), std::invalid_argument);
    EXPECT_THROW(Fir1(static_cast<const double *>(nullptr), 3), std::invalid_argument);
    try {
        Fir1 fir(0u);
    } catch (const std::invalid_argument &e) {
        EXPECT_THAT(e.what(), HasSubstr("nTaps = 0"));
    }
    try {
        Fir1 fir(static_cast<const double *>(nullptr), 3);
    } catch (const std::invalid_argument &e) {
        EXPECT_THAT(e.what(), HasSubstr("null"));
    }
}

TEST(Fir1Load, FilesLoadOrFailWithTheirMessage) {
    ScratchDir dir;
    const std::string noCoefficients = "The filter has no coefficients. nTaps = 0.";
    struct Case {
        const char *name;
        const char *text;  // nullptr: the file does not exist
        unsigned count;
        std::vector<double> coefficients;  // expected when it loads
        std::string error;                 // expected message, before the name is put in
    };
    const Case cases[] = {
        {"lines.dat", "1\n2\n3\n", 0, {1, 2, 3}, ""},
        {"oneline.dat", "1 2\t3", 0, {1, 2, 3}, ""},
        {"c-syntax.dat", "  1.5e-3\n\n-.25\r\n+4\n", 0, {1.5e-3, -0.25, 4}, ""},
        {"word.dat", "1\n2\nword\n3\n", 0, {1, 2}, ""},
        {"count2of3.dat", "1\n2\n3\n", 2, {1, 2}, ""},
        {"empty.dat", "", 0, {}, noCoefficients},
        {"wordfirst.dat", "word\n1\n", 0, {}, noCoefficients},
        {"count3of2.dat", "1\n2\n", 3, {}, "Could not read the coefficients from %\n"},
        {"wordinside.dat", "1\nword\n2\n", 2, {}, "Could not read the coefficients from %\n"},
        {"missing.dat", nullptr, 0, {}, "Could not open file with coefficients: %\n"},
        {"missing2.dat", nullptr, 4, {}, "Could not open file with coefficients: %\n"},
        // Numbers that are no filter: refused, naming the file and the coefficient.
        {"nan.dat", "0.5\nnan\n", 0, {}, "Coefficient 2 in % is not a finite number\n"},
        {"inf.dat", "inf\n0.5\n", 0, {}, "Coefficient 1 in % is not a finite number\n"},
        {"minusinf.dat", "0.5\n-INF\n", 0, {}, "Coefficient 2 in % is not a finite number\n"},
        {"beyond.dat", "0.5\n0.5\n1e400\n", 0, {}, "Coefficient 3 in % is not a finite number\n"},
        {"beyondcounted.dat", "1e400\n", 1, {}, "Coefficient 1 in % is not a finite number\n"},
    };
    const std::size_t descriptorsBefore = openDescriptors();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (c.text) writeFile(path, c.text);
        std::string expected = c.error;
        if (auto at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, path);
        EXPECT_EQ(loadError(path, c.count), expected);
        if (c.error.empty()) {
            Fir1 fir(path.c_str(), c.count);
            EXPECT_EQ(fir.getTaps(), c.coefficients.size());
            EXPECT_EQ(fir.getLearningRate(), 0.0);
            EXPECT_EQ(fir.getTapInputPower(), 0.0);
            EXPECT_EQ(coefficientsOf(fir), c.coefficients);
        }
    }
    // Every failure closed its file.
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// Text that ends the count is kept with its line, so that the program can say what it ignored;
// the taps are those of the numbers before it.
TEST(Fir1Load, TextThatEndsTheCountIsKeptWithItsLine) {
    ScratchDir dir;
    const struct {
        std::string text;
        unsigned count;
        unsigned taps;
        unsigned line;  // 0: nothing unread
        std::string word;
    } cases[] = {
        {"1\n2\nword\n3\n", 0, 2, 3, "word"},
        {"1\n2\n\n  3,5 x\n", 0, 3, 4, ",5"},
        {"0.5 abc", 0, 1, 1, "abc"},
        {"1\n2\n3\n", 0, 3, 0, ""},
        {"1 2\t3  \n\n", 0, 3, 0, ""},
        {"1\n2\nword\n", 2, 2, 0, ""},
        {"1\n" + std::string(40, 'w').append("\n"), 0, 1, 2, std::string(32, 'w')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.file("coefficients.dat");
        writeFile(path, c.text);
        Fir1 fir(path.c_str(), c.count);
        EXPECT_EQ(fir.getTaps(), c.taps);
        EXPECT_EQ(fir.unread().line, c.line);
        EXPECT_EQ(fir.unread().word, c.word);
    }
}

TEST(Fir1Load, AVeryLongFileNameIsKeptWholeInTheMessage) {
    ScratchDir dir;
    // Two folders of 200 characters each put the name far past 256 characters.
    const std::string folder = dir.path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    std::filesystem::create_directories(folder);
    const std::string present = folder + "/" + std::string(120, 'c') + ".dat";
    const std::string absent = folder + "/" + std::string(120, 'd') + ".dat";
    writeFile(present, "1\n2\n");
    ASSERT_GT(present.size(), 500u);

    EXPECT_EQ(loadError(present, 3), "Could not read the coefficients from " + present + "\n");
    EXPECT_EQ(loadError(absent, 0), "Could not open file with coefficients: " + absent + "\n");
}

TEST(Fir1Load, TheShippedCoeffnoiseKeepsThePulseBandAndRemovesAliasedFlicker) {
    const std::string path = std::string(LUMIRO_SOURCE_DIR) + "/data/coeffnoise.dat";
    Fir1 fir(path.c_str(), 0);
    ASSERT_GE(fir.getTaps(), 9u);
    ASSERT_LE(fir.getTaps(), 101u);
    const std::vector<double> h = coefficientsOf(fir);

    const double sampleRate = 200.0;  // one sample per 5 ms tick and channel
    const double pi = std::acos(-1.0);
    auto gain = [&](double hz) {
        std::complex<double> sum = 0.0;
        for (std::size_t k = 0; k < h.size(); ++k)
            sum += h[k] * std::polar(1.0, -2.0 * pi * hz * k / sampleRate);
        return std::abs(sum);
    };
    EXPECT_NEAR(gain(0.0), 1.0, 1e-9);  // printed values stay in sensor counts
    struct Band {
        double hz, low, high;
    };
    const Band bands[] = {
        {0.5, 0.99, 1.01}, {2.0, 0.99, 1.01},  {5.0, 0.99, 1.01},  // the pulse
        {40.0, 0.0, 1e-3},                                         // 240 Hz flicker harmonic, aliased
        {80.0, 0.0, 1e-3}, {81.0, 0.0, 1e-3},                      // 120 Hz flicker (60 Hz mains), aliased
        {99.0, 0.0, 1e-3}, {100.0, 0.0, 1e-3},                     // 100 Hz flicker (50 Hz mains)
    };
    for (const auto &b : bands) {
        EXPECT_GE(gain(b.hz), b.low) << b.hz << " Hz";
        EXPECT_LE(gain(b.hz), b.high) << b.hz << " Hz";
    }
}

}  // namespace
