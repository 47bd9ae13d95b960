#pragma once

#include <array>

#include "bandpass/BandPassDesign.h"
#include "bandpass/Biquad.h"
#include "bandpass/DirectFormI.h"

namespace Iir::Butterworth {

// Butterworth band-pass of order N: N second-order sections in cascade, each with its own
// State (the history kind, Iir::DirectFormI). Coefficients and histories live in fixed arrays
// inside the object, so filtering never touches the heap.
template <int N, class State = DirectFormI>
class BandPass {
    static_assert(N >= 1, "a band-pass needs at least one section");

public:
    // Designs the filter (see designBandPass); the histories are left as they are.
    void setup(double sampleRate, double centerFrequency, double widthFrequency) {
        designBandPass(N, sampleRate, centerFrequency, widthFrequency, sections.data());
    }

    // Clears the history of every section.
    void reset() noexcept {
        for (State &state : states) state.reset();
    }

    // Runs in a tick: N section updates over member arrays; no allocation, no lock.
    double filter(double in) noexcept {
        double out = in;
        for (int i = 0; i < N; ++i) out = states[i].filter(sections[i], out);
        return out;
    }

private:
    std::array<Biquad, N> sections{};
    std::array<State, N> states{};
};

}  // namespace Iir::Butterworth
