// Cost of one stress reading (StressWindow::reading: both artefact rules and the figures) on a full
// window and the intervals before it, at a resting, a brisk and the fastest rate it holds. A session
// takes one every 5 s in the main loop, outside the sampling tick.
#include <benchmark/benchmark.h>

#include <random>

#include "stress/StressWindow.h"

namespace {

void BM_StressReading(benchmark::State &state) {
    const double rateBpm = static_cast<double>(state.range(0));
    const double meanMs = 60000.0 / rateBpm;
    std::mt19937 rng(1);
    std::normal_distribution<double> spread(0.0, 0.04 * meanMs);
    StressWindow window;
    double t = 0.0;
    // Two windows' worth of beats: the window full, and the intervals before it kept.
    while (t < 2.0 * StressWindow::windowS) {
        const double ibi = meanMs + spread(rng);
        t += ibi / 1000.0;
        window.beat(t, ibi, 0.95, true);
    }
    for (auto _ : state) benchmark::DoNotOptimize(window.reading(t));
}
BENCHMARK(BM_StressReading)->Arg(60)->Arg(120)->Arg(220)->Unit(benchmark::kMicrosecond);

}  // namespace
