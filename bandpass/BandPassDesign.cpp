#include "bandpass/BandPassDesign.h"

#include <cmath>
#include <complex>
#include <stdexcept>

namespace Iir::Butterworth {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// At 5 Hz in 100 kHz the poles lie within 3e-4 of z = 1, where 1 + a1 z^-1 + a2 z^-2 is a sum of
// terms near 1 that leaves about 1e-7: evaluated as written it loses nine digits. So the section
// gain is evaluated around z = 1 (u = z - 1, e1 = a1 + 2, e2 = a2 - 1), and poles are carried as
// offsets from z = 1 until the coefficients are formed.
class SectionMaker {
public:
    SectionMaker(double sampleRate, double unityGainRadians)
        : twiceRate(2.0 * sampleRate),
          // z - 1 on the unit circle at the unity-gain frequency, without cancellation
          u(-2.0 * std::sin(unityGainRadians / 2) * std::sin(unityGainRadians / 2),
            std::sin(unityGainRadians)) {}

    // One section from two analog poles whose sum and product are real (a conjugate pair, or
    // two real poles), with one zero at z = 1 and one at z = -1 (the analog zeros at DC and at
    // infinity), scaled to gain 1 at the unity-gain frequency.
    Biquad make(Complex sa, Complex sb) const {
        // Bilinear transform z = (2fs + s) / (2fs - s), as z - 1 = 2s / (2fs - s).
        const Complex da = 2.0 * sa / (twiceRate - sa);
        const Complex db = 2.0 * sb / (twiceRate - sb);
        const double sum = (da + db).real();
        const double product = (da * db).real();
        Biquad s;
        s.a1 = -2.0 - sum;
        s.a2 = 1.0 + sum + product;
        // z^2 (1 + a1 z^-1 + a2 z^-2) = u^2 + e1 u + (e1 + e2) with u = z - 1, evaluated from the
        // coefficients as rounded, so that the section as it runs has gain 1.
        const double e1 = s.a1 + 2.0;
        const double e2 = s.a2 - 1.0;
        const Complex denominator = u * u + e1 * u + (e1 + e2);
        const Complex numerator = u * (u + 2.0);  // z^2 - 1
        const double gain = std::abs(denominator) / std::abs(numerator);
        s.b0 = gain;
        s.b1 = 0.0;
        s.b2 = -gain;
        return s;
    }

private:
    double twiceRate;
    Complex u;
};

// The two roots of s^2 - b s + c, the larger one first, the other from the product of the
// roots, which avoids cancellation when one root is much smaller than the other.
void quadraticRoots(Complex b, double c, Complex &r1, Complex &r2) {
    const Complex half = b / 2.0;
    const Complex d = std::sqrt(half * half - c);
    r1 = (std::real(std::conj(half) * d) >= 0.0) ? half + d : half - d;
    r2 = c / r1;
}

}  // namespace

void designBandPass(int order, double sampleRate, double centerFrequency, double widthFrequency,
                    Biquad *sections) {
    const double low = centerFrequency - widthFrequency / 2;
    const double high = centerFrequency + widthFrequency / 2;
    if (!(order >= 1 && std::isfinite(sampleRate) && low > 0.0 && low < high && high < sampleRate / 2)) {
        throw std::invalid_argument(
            "Iir::Butterworth::BandPass::setup: band edges must lie between 0 and half the sample rate");
    }

    // Pre-warped edges (rad/s): the bilinear transform maps them back onto low and high exactly.
    const double w1 = 2.0 * sampleRate * std::tan(kPi * low / sampleRate);
    const double w2 = 2.0 * sampleRate * std::tan(kPi * high / sampleRate);
    const double centreSquared = w1 * w2;
    const double bandwidth = w2 - w1;
    // The analog band-pass has gain 1 at sqrt(w1 w2); this is where the bilinear transform puts it.
    const double unityGainRadians = 2.0 * std::atan(std::sqrt(centreSquared) / (2.0 * sampleRate));
    const SectionMaker maker(sampleRate, unityGainRadians);

    // Each low-pass prototype pole p becomes the two roots of s^2 - p*bandwidth*s + w1*w2
    // (from s -> (s^2 + w1 w2) / (s * bandwidth)). A prototype pole in the upper half-plane
    // gives two band-pass poles, each of which forms a section with its conjugate, which comes
    // from the prototype's conjugate pole.
    int n = 0;
    for (int k = 0; k < order / 2; ++k) {
        const double theta = kPi * (2 * k + 1) / (2.0 * order);
        const Complex prototypePole(-std::sin(theta), std::cos(theta));
        Complex q1, q2;
        quadraticRoots(prototypePole * bandwidth, centreSquared, q1, q2);
        sections[n++] = maker.make(q1, std::conj(q1));
        sections[n++] = maker.make(q2, std::conj(q2));
    }
    if (order % 2 == 1) {
        // The prototype's real pole at -1 gives a conjugate pair, or two real poles when the
        // band is wider than twice its centre: one section either way.
        Complex q1, q2;
        quadraticRoots(Complex(-bandwidth, 0.0), centreSquared, q1, q2);
        sections[n++] = maker.make(q1, q2);
    }
}

}  // namespace Iir::Butterworth
