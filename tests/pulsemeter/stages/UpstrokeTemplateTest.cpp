#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pulsemeter/PulseHistory.h"
#include "pulsemeter/UpstrokeTemplate.h"

namespace {

constexpr double rate = 40.0;
constexpr double periodS = 0.8;

// A fingertip pulse: the light falls steeply as the blood arrives (steepest at 0) and comes back
// slowly; unlike a sine, its rise and its fall differ.
double pulse(double t) {
    return 0.5 * (1.0 + std::tanh(t / 0.04)) * std::exp(-std::max(t, 0.0) / 0.3);
}

// The beats of a finger at sub-sample times, with a count of noise (fixed, pseudo-random).
struct Finger {
    std::vector<double> beatsS;
    double sign = 1.0;  // -1: the light rises with each beat, no pulse shape
    uint32_t seed = 12345;

    double countAt(double t) {
        double light = 1000.0;
        for (double b : beatsS) light -= sign * 40.0 * pulse(t - b);
        seed = seed * 1664525u + 1013904223u;
        return light + static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) - 0.5;
    }
};

// Feeds the finger's light and, half a second after each beat, hands the beat to `each`.
template <class Each>
void replay(Finger &finger, PulseHistory &history, UpstrokeTemplate &upstrokes, double seconds, Each each) {
    std::size_t next = 0;
    for (uint64_t i = 0; static_cast<double>(i) / rate < seconds; ++i) {
        const double t = static_cast<double>(i) / rate;
        history.add(0.0, finger.countAt(t), t);
        upstrokes.add(history);
        while (next < finger.beatsS.size() && t >= finger.beatsS[next] + 0.5) each(next++);
    }
}

std::vector<double> beatTimes(std::size_t n) {
    std::vector<double> out;
    // Each beat lands at another place between the samples.
    for (std::size_t j = 0; j < n; ++j)
        out.push_back(1.0 + periodS * static_cast<double>(j) + 0.0037 * static_cast<double>(j % 7));
    return out;
}

// Matched on the slope of the light or on the light itself, alike.
class UpstrokeTemplates : public ::testing::TestWithParam<UpstrokeTemplate::Trace> {};

TEST_P(UpstrokeTemplates, TimeABeatFromItsWholeUpstrokeWhereverItsSteepestPointWasPut) {
    Finger finger;
    finger.beatsS = beatTimes(20);
    PulseHistory history;
    UpstrokeTemplate upstrokes(rate, GetParam());
    // The steepest point as the detector might give it: off by up to 25 ms either way.
    const double offS[] = {0.025, -0.02, 0.012, -0.025, 0.0, 0.018, -0.008};
    double worstS = 0.0;
    replay(finger, history, upstrokes, 1.0 + periodS * 20.0, [&](std::size_t j) {
        const double trueS = finger.beatsS[j];
        if (j < 4) {
            EXPECT_LT(upstrokes.timeS(history, trueS, periodS), 0.0)
                << "timed before it is learnt, beat " << j;
        }
        if (j < 6) {
            upstrokes.learn(trueS);
            return;
        }
        const double got = upstrokes.timeS(history, trueS + offS[j % 7], periodS);
        ASSERT_GE(got, 0.0) << "beat " << j;
        worstS = std::max(worstS, std::fabs(got - trueS));
        upstrokes.learn(trueS);
    });
    EXPECT_LT(worstS, 0.003);
}

TEST_P(UpstrokeTemplates, LeaveAnUpstrokeUnlikeTheLearntOnesToItsOwnTiming) {
    Finger learnt;
    learnt.beatsS = beatTimes(6);
    PulseHistory history;
    UpstrokeTemplate upstrokes(rate, GetParam());
    replay(learnt, history, upstrokes, 6.0, [&](std::size_t j) { upstrokes.learn(learnt.beatsS[j]); });
    // The light now rises with each beat: the template's shape turned over.
    Finger other;
    other.sign = -1.0;
    other.beatsS = {7.0, 7.8};
    PulseHistory later;
    replay(other, later, upstrokes, 8.5,
           [&](std::size_t j) { EXPECT_LT(upstrokes.timeS(later, other.beatsS[j], periodS), 0.0); });
}

INSTANTIATE_TEST_SUITE_P(Traces, UpstrokeTemplates,
                         ::testing::Values(UpstrokeTemplate::Trace::slope, UpstrokeTemplate::Trace::light),
                         [](const auto &info) {
                             return std::string(info.param == UpstrokeTemplate::Trace::slope ? "Slope"
                                                                                             : "Light");
                         });

}  // namespace
