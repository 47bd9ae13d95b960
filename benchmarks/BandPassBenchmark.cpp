// Cost per sample of the pulse demo's band-pass: a 4th-order Butterworth band-pass in Direct
// Form I, designed for 100,000 samples a second around 5 Hz, fed sensor counts.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bandpass/Iir.h"

namespace {

constexpr std::size_t kBlock = 1024;  // samples filtered per benchmark iteration

void BM_BandPass(benchmark::State &state) {
    Iir::Butterworth::BandPass<4, Iir::DirectFormI> bandPass;
    bandPass.setup(100000.0, 5.0, 4.5);
    bandPass.reset();
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> count(900, 1100);
    std::vector<double> input(kBlock);
    for (auto &x : input) x = count(rng);
    for (auto _ : state) {
        for (double x : input) benchmark::DoNotOptimize(bandPass.filter(x));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(kBlock),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BandPass);

}  // namespace
