#include "stressmon/StatusFile.h"

#include "protocol/ControlValue.h"

StatusFile::StatusFile(std::string path) : firstLine(std::move(path)) {}

int StatusFile::poll() {
    // Opened anew for every poll and closed after it: the front-end replaces the file rather
    // than appending to it.
    firstLine.startOver();
    std::string line;
    const bool complete = firstLine.tryLine(line);
    firstLine.startOver();
    if (!complete) return 0;
    const protocol::ControlValue value = protocol::parseControlValue(line);
    if (value.ok()) {
        noted = false;
        return value.value;
    }
    // The tick never touches lastNoted, so it needs no guard.
    if (!noted || line != lastNoted) {
        firstLine.notePassedOver(line, value);
        lastNoted = line;
        noted = true;
    }
    return 0;
}
