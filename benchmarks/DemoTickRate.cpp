// tickrate_demo SECONDS: the ticks delivered per second by an empty CppTimer and by the pulse
// demo's own tick on the simulated chip, at 10 µs, 100 µs and 1 ms, in alternating rounds so a
// change in the machine's load falls on both. The demo's lines go to files, as when its output is
// redirected. LUMIRO_SIM picks the simulator's settings: LUMIRO_SIM=bus=100000 gives a Pi's bus.
#include <exception>

#include "benchmarks/TickBench.h"
#include "pulsedemo/Lumiro.h"
#include "veml6030/Veml6030.h"

namespace {

using namespace tickbench;

// The pulse demo's own object, brought up as its entry does.
class DemoTick final : public pulsedemo::Lumiro {
public:
    DemoTick() {
        initVEML(veml::ADDRESS);
        powerSaving(0);
        AutoRange();
    }
    ~DemoTick() override { stop(); }
    void timerEvent() override {
        Lumiro::timerEvent();
        tally.add(periodsThisTick(), timerId);
    }
    void halt() { stop(); }
    Tally tally;
};

void run(FILE *out, long periodNs, const char *title, double seconds) {
    Totals empty, demo;
    for (int r = 0; r < rounds; ++r) {
        EmptyTick e;
        measure(e, periodNs, seconds / rounds, empty);
        DemoTick d;
        measure(d, periodNs, seconds / rounds, demo);
    }
    report(out, title, "pulsedemo", empty, demo);
}

}  // namespace

int main(int argc, char *argv[]) {
    double seconds = 0.0;
    FILE *out = setUp(argc, argv, "tickrate_demo", seconds);
    if (out == nullptr) return 2;
    try {
        run(out, 1000000, "pulse demo tick at 1 ms", seconds);
        run(out, 100000, "pulse demo tick at 100 us", seconds);
        run(out, 10000, "pulse demo tick at 10 us", seconds);
    } catch (const char *failure) {
        std::fprintf(stderr, "%s\n", failure);
        return 1;
    }
    cleanUp();
    return 0;
}
