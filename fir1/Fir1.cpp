#include "fir1/Fir1.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// One number in the C library's syntax for doubles, then any run of white space.
constexpr const char *kNumberFormat = "%lf\n";

// After the numbers have been counted: the text that stopped the count, if any, and its line.
Fir1::Unread firstUnread(std::FILE *file) {
    Fir1::Unread unread;
    const long at = std::ftell(file);
    char word[33];
    if (at < 0 || std::fscanf(file, "%32s", word) != 1) return unread;
    unread.word = word;
    std::rewind(file);
    unread.line = 1;
    for (long i = 0; i < at; ++i)
        if (std::fgetc(file) == '\n') ++unread.line;
    return unread;
}

}  // namespace

Fir1::Fir1(const double *coefficients_, unsigned number_of_taps) : nTaps(number_of_taps) {
    if (nTaps == 0) throw std::invalid_argument("Fir1: a filter needs at least one tap, nTaps = 0");
    if (!coefficients_) throw std::invalid_argument("Fir1: the coefficient array is null");
    allocate();
    for (uint32_t k = 0; k < nTaps; ++k) coefficients[k] = coefficients_[k];
    reset();
}

Fir1::Fir1(unsigned number_of_taps) : nTaps(number_of_taps) {
    if (nTaps == 0) throw std::invalid_argument("Fir1: a filter needs at least one tap, nTaps = 0");
    allocate();
    zeroCoeff();
    reset();
}

Fir1::Fir1(const char *coeffFile, unsigned number_of_taps) : nTaps(number_of_taps) {
    if (!coeffFile) throw std::invalid_argument("Fir1: the coefficient file name is null");
    // The messages carry the name as passed, however long: they grow with it.
    FileHandle file(std::fopen(coeffFile, "r"));
    if (!file)
        throw std::invalid_argument(std::string("Could not open file with coefficients: ") + coeffFile +
                                    "\n");

    double value = 0.0;
    if (nTaps == 0) {
        while (std::fscanf(file.get(), kNumberFormat, &value) == 1) ++nTaps;
        if (nTaps > 0) unreadText = firstUnread(file.get());
        std::rewind(file.get());
    }
    if (nTaps == 0) throw std::invalid_argument("The filter has no coefficients. nTaps = 0.");

    allocate();
    for (uint32_t k = 0; k < nTaps; ++k) {
        if (std::fscanf(file.get(), kNumberFormat, &coefficients[k]) != 1)
            throw std::invalid_argument(std::string("Could not read the coefficients from ") + coeffFile +
                                        "\n");  // nan, inf and numbers beyond a double's range (1e400 reads
                                                // as inf) would give a filter
        // that prints zeros or saturates on every tick.
        if (!std::isfinite(coefficients[k]))
            throw std::invalid_argument("Coefficient " + std::to_string(k + 1) + " in " + coeffFile +
                                        " is not a finite number\n");
    }
    file.reset();
    reset();
}

void Fir1::allocate() {
    // The doubled line needs 2 * nTaps elements; on a 32-bit size_t that can wrap.
    constexpr std::size_t maxTaps = std::numeric_limits<std::size_t>::max() / 2;
    if (std::size_t{nTaps} > maxTaps) throw std::bad_alloc();
    buffer = std::make_unique<double[]>(std::size_t{2} * nTaps);
    coefficients = std::make_unique<double[]>(nTaps);
}

double *Fir1::window() {
    return &buffer[std::size_t{nTaps} - 1 - writeIndex];
}

double Fir1::filter(double input) {
    // Runs in a tick: no allocation, no lock.
    double *x = window();
    x[0] = input;
    x[nTaps] = input;
    const double *h = coefficients.get();
    // The newest sample is taken from the register, not reloaded from the slot just
    // written: a wide load over a fresh narrow store stalls. Same sums, same order.
    double sum = 0.0 + input * h[0];
    for (uint32_t k = 1; k < nTaps; ++k) sum += x[k] * h[k];
    if (++writeIndex == nTaps) writeIndex = 0;
    return sum;
}

void Fir1::lms_update(double error) {
    // Runs in a tick: no allocation, no lock.
    const double *x = window();
    double *h = coefficients.get();
    for (uint32_t k = 0; k < nTaps; ++k) h[k] += (x[k] * error) * learningRate;
}

double Fir1::getTapInputPower() const {
    // Runs in a tick: no allocation, no lock.
    double power = 0.0;
    for (uint32_t slot = 0; slot < nTaps; ++slot) {
        const double v = buffer[std::size_t{nTaps} - 1 - slot];
        power += v * v;
    }
    return power;
}

void Fir1::reset() {
    // Runs in a tick: no allocation, no lock.
    for (std::size_t i = 0; i < std::size_t{2} * nTaps; ++i) buffer[i] = 0.0;
    writeIndex = 0;
}

void Fir1::zeroCoeff() {
    // Runs in a tick: no allocation, no lock.
    for (uint32_t k = 0; k < nTaps; ++k) coefficients[k] = 0.0;
    writeIndex = 0;
}
