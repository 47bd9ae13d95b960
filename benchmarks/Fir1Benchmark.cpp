// Cost per sample of Fir1::filter against liquid-dsp's firfilt_rrrf, for 2 to 1024 taps,
// on the same coefficients and the same input. liquid's real filter works in float, ours
// in double; both get the same values (rounded to float for liquid).
#include <benchmark/benchmark.h>
#include <liquid/liquid.h>

#include <complex>
#include <random>
#include <vector>

#include "fir1/Fir1.h"

namespace {

constexpr std::size_t kBlock = 1024;  // samples filtered per benchmark iteration

std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto &x : v) x = value(rng);
    return v;
}

void perSample(benchmark::State &state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
    // Shown as time per sample (an inverted rate of samples per second).
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(kBlock),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Fir1(benchmark::State &state) {
    const auto taps = static_cast<unsigned>(state.range(0));
    const std::vector<double> h = randomValues(taps, 1);
    const std::vector<double> input = randomValues(kBlock, 2);
    Fir1 fir(h.data(), taps);
    for (auto _ : state) {
        for (double x : input) benchmark::DoNotOptimize(fir.filter(x));
    }
    perSample(state);
}

void BM_LiquidFirfilt(benchmark::State &state) {
    const auto taps = static_cast<unsigned>(state.range(0));
    const std::vector<double> h = randomValues(taps, 1);
    const std::vector<double> input = randomValues(kBlock, 2);
    std::vector<float> hf(h.begin(), h.end());
    std::vector<float> inputf(input.begin(), input.end());
    firfilt_rrrf q = firfilt_rrrf_create(hf.data(), taps);
    float y = 0.0f;
    for (auto _ : state) {
        for (float x : inputf) {
            firfilt_rrrf_push(q, x);
            firfilt_rrrf_execute(q, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    firfilt_rrrf_destroy(q);
    perSample(state);
}

// Both filters for each tap count, one after the other, so the table reads side by side.
const bool registered = [] {
    for (int64_t taps = 2; taps <= 1024; taps *= 2) {
        benchmark::RegisterBenchmark("Fir1", BM_Fir1)->Arg(taps);
        benchmark::RegisterBenchmark("liquid_firfilt_rrrf", BM_LiquidFirfilt)->Arg(taps);
    }
    return true;
}();

}  // namespace
