// stressmon: samples the light sensor every 5 ms and follows an outside front-end through
// small control files in the working directory (user sessions and new-user configurations).

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/CommandLine.h"
#include "fir1/Fir1.h"
#include "protocol/ConsoleWords.h"
#include "protocol/FileNames.h"
#include "stressmon/Console.h"
#include "stressmon/ControlLoop.h"
#include "stressmon/ObtainData.h"
#include "stressmon/ProgramState.h"
#include "tickio/Diagnostic.h"
#include "tickio/FolderLock.h"
#include "tickio/StandardDescriptors.h"
#include "veml6030/Veml6030.h"

namespace {

const cli::Program commandLine{
    "stressmon",
    "usage: stressmon [--help | --version]\n"
    "Samples the light sensor at 0x48 every 5 ms and follows a front-end through the\n"
    "control files of the working folder (status.txt, username.txt, config.txt,\n"
    "session.txt, exit.txt); needs coeffnoise.dat there. Runs until killed; one stressmon\n"
    "a folder (stressmon.lock).\n"
    "LUMIRO_SIM=1 runs it on the simulated sensor.\n"};

constexpr uint8_t sensorAddress = veml::ADDRESS;

// Shows the text of what stopped the program on standard error and ends it with status 1.
[[noreturn]] void fail(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    diagnostic::noteText(text);
    std::exit(1);
}

// When the filter's file is not there or holds no filter: where the default one is, and how to
// make another.
void adviseOnCoefficients() {
    const std::string installed = LUMIRO_INSTALLED_COEFFICIENTS;
    // Beside the program, as in the build: share/lumiro next to its bin.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string beside = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    beside = beside.substr(0, beside.rfind('/') + 1) + "../share/lumiro/coeffnoise.dat";
    // Named without the "bin/..", as a user would type it.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(beside.c_str(), nullptr), &std::free);
    if (real != nullptr) beside = real.get();
    const std::string found =
        ::access(installed.c_str(), R_OK) == 0 || ::access(beside.c_str(), R_OK) != 0 ? installed : beside;
    diagnostic::noteText(
        std::string("coeffnoise.dat: stressmon reads its filter from the folder it runs in; copy the "
                    "default one here (cp ") +
        found + " .), or make one with tools/design_coeffnoise.py");
}

// Text after the filter's numbers ends the count without a word from the loader: said once, so
// that a file cut or joined by mistake does not pass as a shorter filter.
void noteUnreadCoefficients(const Fir1 &fir) {
    const Fir1::Unread &unread = fir.unread();
    if (unread.line == 0) return;
    diagnostic::noteText(std::string(protocol::file::coefficients) + ": line " + std::to_string(unread.line) +
                         ": '" + unread.word + "' is not a number; the filter takes the " +
                         std::to_string(fir.getTaps()) + " numbers before it and ignores the rest");
}

}  // namespace

int main(int argc, char *argv[]) {
    CppTimer::ignoreSignalUntilHandled();
    openMissingStandardDescriptors();
    ignoreFileSizeSignal();
    if (const auto status = cli::takeNoArguments(argc, argv, commandLine)) return *status;

    // One stressmon a folder, before any file is touched; held for the whole run.
    const FolderLock folderLock(protocol::file::lock, "another stressmon runs in this folder; stop it first");
    if (!folderLock.held()) fail(folderLock.problem());

    // Loads the time zone once, so the tick's ctime_r never has to. No time function may be
    // called after this but the tick's: it takes glibc's time-zone lock in a signal handler.
    tzset();

    // A handler runs once the timer, if started, has gone with the block: no tick interrupts it.
    try {
        // The shared objects, built here in their fixed order, so that a bad coefficient file
        // ends start-up through the handlers below. They last the whole run, as the control
        // loop never returns; the timer, built after them, would go before them.
        ProgramState state;
        noteUnreadCoefficients(state.fir);

        state.veml6030.init(sensorAddress);
        // No bus or no chip: every reading would be 65534 or 65535, and sessions would log
        // stress events from them.
        if (!state.veml6030.setUpFault().empty()) fail(state.veml6030.setUpFault());
        state.veml6030.powerSaving(0);
        console::line(protocol::console::initialized);

        state.fir.reset();
        state.firWhite.reset();
        console::line(protocol::console::loopEntered);

        ObtainData sampling(state);
        state.beg.store(0);
        sampling.start(ObtainData::periodNs);
        console::line(protocol::console::timerStarted);
        ControlLoop(state).run();
    } catch (const std::exception &e) {
        // std::invalid_argument from a bad coefficient file; std::bad_alloc, say, while
        // the filters are built.
        std::string_view text = e.what();
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        diagnostic::noteText(text);
        if (dynamic_cast<const std::invalid_argument *>(&e) != nullptr) adviseOnCoefficients();
        std::exit(1);
    } catch (const char *text) {
        // The timer's failures are bare texts.
        fail(text);
    }
}
