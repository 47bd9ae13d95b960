#include <unistd.h>

#include <iostream>

#include "cli/CommandLine.h"
#include "pulsedemo/Lumiro.h"
#include "tickio/Diagnostic.h"
#include "tickio/StandardDescriptors.h"

using pulsedemo::Lumiro;

namespace {

const cli::Program commandLine{
    "pulsedemo",
    "usage: pulsedemo [--help | --version]\n"
    "Samples the light sensor at 0x48 every 10 us, band-pass filters both channels and\n"
    "prints each tick's filtered counts and a beat rate (\"BPM: \") on standard output,\n"
    "the filtered white channel in white.txt. Runs until killed.\n"
    "LUMIRO_SIM=1 runs it on the simulated sensor.\n"};

}  // namespace

// The pulse demo: brings the sensor up, then samples it every 10 µs until killed.
int main(int argc, char *argv[]) {
    CppTimer::ignoreSignalUntilHandled();
    openMissingStandardDescriptors();
    ignoreFileSizeSignal();
    if (const auto status = cli::takeNoArguments(argc, argv, commandLine)) return *status;
    try {
        Lumiro lumiro;
        lumiro.initVEML(veml::ADDRESS);
        // No bus or no chip: nothing the ticks would read could mean anything.
        if (!lumiro.setUpFault().empty()) {
            diagnostic::noteText(lumiro.setUpFault());
            return 1;
        }
        lumiro.powerSaving(0);
        lumiro.AutoRange();
        std::cout << "=== Lumiro test ===" << std::endl;
        std::cout << "Lux, White" << std::endl;
        lumiro.start(Lumiro::tickPeriodNs);
        // Every tick cuts the sleep short; the time left does not matter.
        for (;;) sleep(100);
    } catch (const char *failure) {
        diagnostic::noteText(failure);
        return 1;
    }
}
