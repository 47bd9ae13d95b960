#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Finite-impulse-response filter over doubles with a circular delay line and a
// least-mean-squares update of its coefficients.
//
// Coefficient k weights the sample that is k steps old (k = 0 is the newest).
// The circular line of nTaps slots is stored mirrored and twice: slot s lives at
// buffer[nTaps-1-s] and again at buffer[2*nTaps-1-s]. The samples from the newest
// back to the oldest then lie side by side in ascending memory, so the dot product
// runs over two contiguous arrays with no wrap test, and only writeIndex moves.
//
// filter, lms_update, getTapInputPower, reset and zeroCoeff allocate nothing and
// take no lock, so they may run inside a timer tick. The object owns its arrays
// and is pinned: never copied, never moved.
class Fir1 {
public:
    // Copies nTaps coefficients from the caller's array.
    // Throws std::invalid_argument for 0 taps or a null array.
    Fir1(const double *coefficients, unsigned number_of_taps);

    // All coefficients 0.0. Throws std::invalid_argument for 0 taps.
    explicit Fir1(unsigned number_of_taps);

    // Loads the coefficients from a text file of numbers separated by white space.
    // A count of 0 takes as many taps as the file holds numbers before its end or
    // its first text that is not a number; a larger count reads only that many.
    // Throws std::invalid_argument naming the file when it cannot be opened, holds
    // no number, or holds fewer numbers than the count.
    Fir1(const char *coeffFile, unsigned number_of_taps);

    // Where a file loaded with a count of 0 held text that is not a number: its line (from 1)
    // and its first word (at most 32 bytes), which ended the count. Line 0: none.
    struct Unread {
        unsigned line = 0;
        std::string word;
    };

    Fir1(const Fir1 &) = delete;
    Fir1 &operator=(const Fir1 &) = delete;
    Fir1(Fir1 &&) = delete;
    Fir1 &operator=(Fir1 &&) = delete;
    ~Fir1() = default;

    // Stores the sample, returns sum over k of coefficients[k] * (sample k steps old),
    // added in the order k = 0 .. nTaps-1.
    double filter(double input);

    // coefficients[k] += (slot (writeIndex - k) mod nTaps * error) * learningRate.
    // Straight after filter, coefficient 0 meets the oldest sample and coefficient
    // k >= 1 the sample k - 1 steps older than the newest.
    void lms_update(double error);

    // Sum of the squares of the delay line, in slot order, not divided by nTaps.
    double getTapInputPower() const;

    // Delay line to 0.0 and writeIndex to 0; the coefficients stay.
    void reset();

    // Coefficients to 0.0 and writeIndex to 0; the delay line stays.
    void zeroCoeff();

    unsigned getTaps() const { return nTaps; }
    const Unread &unread() const { return unreadText; }

    void setLearningRate(double rate) { learningRate = rate; }
    double getLearningRate() const { return learningRate; }

private:
    // Allocates the delay line (doubled), then the coefficient array.
    void allocate();
    // window()[k] is slot (writeIndex - k) mod nTaps, for k = 0 .. nTaps-1.
    double *window();

    std::unique_ptr<double[]> coefficients;
    std::unique_ptr<double[]> buffer;
    uint32_t nTaps = 0;
    uint32_t writeIndex = 0;
    double learningRate = 0.0;
    Unread unreadText;
};
