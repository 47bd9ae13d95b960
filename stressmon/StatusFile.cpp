#include "StatusFile.h"

#include "ControlValue.h"

StatusFile::StatusFile(std::string path) : firstLine(std::move(path)) {}

int StatusFile::poll() {
    std::string line;
    firstLine.startOver();
    if (!firstLine.tryLine(line)) return 0;
    const ControlValue value = parseControlValue(line);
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
