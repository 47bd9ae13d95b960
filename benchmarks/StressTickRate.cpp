// tickrate_stress SECONDS: the ticks delivered per second by an empty CppTimer and by the stress
// controller's own tick on the simulated chip, at its 5 ms, in alternating rounds. The tick runs a
// session of a stressed user, its heaviest: both channels read, filtered and printed to a file,
// and an event record appended, every tick.
#include <ctime>
#include <exception>

#include "benchmarks/TickBench.h"
#include "stressmon/ObtainData.h"
#include "stressmon/ProgramState.h"
#include "veml6030/Veml6030.h"

namespace {

using namespace tickbench;

class StressTick final : public ObtainData {
public:
    explicit StressTick(ProgramState &state) : ObtainData(state) {}
    ~StressTick() override { stop(); }
    void timerEvent() override {
        ObtainData::timerEvent();
        tally.add(periodsThisTick(), timerId);
    }
    void halt() { stop(); }
    Tally tally;
};

void run(FILE *out, double seconds) {
    ProgramState state;
    state.veml6030.init(veml::ADDRESS);
    state.veml6030.powerSaving(0);
    state.fir.reset();
    state.firWhite.reset();
    state.username = "bench";
    state.beg.store(1);  // no first-tick wait
    state.iuserstress.store(ProgramState::stressLevel);
    state.isession.store(1);
    constexpr long periodNs = 5000000;
    Totals empty, stress;
    for (int r = 0; r < rounds; ++r) {
        EmptyTick e;
        measure(e, periodNs, seconds / rounds, empty);
        StressTick s(state);
        measure(s, periodNs, seconds / rounds, stress);
    }
    report(out, "stress controller tick at 5 ms", "stressmon", empty, stress);
}

}  // namespace

int main(int argc, char *argv[]) {
    double seconds = 0.0;
    FILE *out = setUp(argc, argv, "tickrate_stress", seconds);
    if (out == nullptr) return 2;
    tzset();  // the tick's time stamps, loaded before any tick runs
    try {
        run(out, seconds);
    } catch (const char *failure) {
        std::fprintf(stderr, "%s\n", failure);
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    cleanUp();
    return 0;
}
