#include "stressmon/LineReader.h"

#include "stressmon/Pause.h"
#include "stressmon/SignalGuard.h"
#include "tickio/Diagnostic.h"

namespace {

// The file is opened in the constructor, under the guard.
LineFile guardedOpen(std::string path) {
    SignalGuard guard;
    return LineFile(std::move(path));
}

}  // namespace

LineReader::LineReader(std::string path) : file(guardedOpen(std::move(path))) {}

std::string LineReader::nextLine() {
    // One guard over the wait, so a tick waiting for a line costs no change of signal mask.
    SignalGuard guard;
    std::string line;
    while (!tryLine(line)) pauseBriefly();
    return line;
}

int LineReader::nextValue() {
    while (true) {
        const std::string line = nextLine();
        const protocol::ControlValue value = protocol::parseControlValue(line);
        if (value.ok()) return value.value;
        notePassedOver(line, value);
    }
}

bool LineReader::tryLine(std::string &line) {
    SignalGuard guard;
    return file.tryLine(line);
}

bool LineReader::takeUnfinishedLine(std::string &line) {
    return file.takeUnfinishedLine(line);
}

void LineReader::startOver() {
    SignalGuard guard;
    file.startOver();
}

void LineReader::notePassedOver(const std::string &line, const protocol::ControlValue &value) const {
    diagnostic::note("read " + file.path(), protocol::controlValueProblem(value) +
                                                std::string(" in line \"") + shownLine(line) +
                                                "\", passed over");
}
