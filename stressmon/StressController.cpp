// stressmon: samples the light sensor every 5 ms and follows an outside front-end through
// small control files in the working directory (user sessions and new-user configurations).

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "Console.h"
#include "ControlLoop.h"
#include "ObtainData.h"
#include "ProgramState.h"

namespace {

constexpr uint8_t sensorAddress = 0x48;
constexpr long tickPeriodNs = 5000000;

// The program-wide objects, built in order at the start of main (a failing coefficient file
// then ends start-up cleanly) and kept for the whole run; the tick reaches them through
// the timer's reference.
std::unique_ptr<ProgramState> program;

void failStartUp(std::string text) {
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    std::cerr << text << std::flush;
    std::exit(1);
}

}  // namespace

int main() {
    // Loads the time zone once, so the tick's ctime_r never has to.
    tzset();

    try {
        program = std::make_unique<ProgramState>();
    } catch (const std::invalid_argument &e) {
        failStartUp(e.what());
    }
    ProgramState &state = *program;

    state.veml6030.init(sensorAddress);
    state.veml6030.powerSaving(0);
    console::line("Initialized Sensor");

    state.fir.reset();
    state.firWhite.reset();
    console::line("loop entered");

    try {
        ObtainData sampling(state);
        state.beg.store(0);
        sampling.start(tickPeriodNs);
        console::line("Timer started");
        ControlLoop(state).run();
    } catch (const char *text) {
        failStartUp(text);
    }
}
