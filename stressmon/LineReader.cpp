#include "LineReader.h"

#include <fcntl.h>

#include <cerrno>

#include "Diagnostic.h"
#include "Pause.h"
#include "SignalGuard.h"

LineReader::LineReader(std::string path) : filePath(std::move(path)) {
    SignalGuard guard;
    openIfThere();
}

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
        const ControlValue value = parseControlValue(line);
        if (value.ok()) return value.value;
        notePassedOver(line, value);
    }
}

void LineReader::startOver() {
    SignalGuard guard;
    fd.reset();
    pending.clear();
}

void LineReader::notePassedOver(const std::string &line, const ControlValue &value) const {
    diagnostic::note("read " + filePath,
                     std::string(controlValueProblem(value)) + " in line \"" + line + "\", passed over");
}

bool LineReader::tryLine(std::string &line) {
    SignalGuard guard;
    if (!openIfThere()) return false;
    std::size_t end = pending.find('\n');
    while (end == std::string::npos) {
        char chunk[4096];
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno != EINTR && errno != lastError) {
                lastError = errno;
                diagnostic::noteErrno("read " + filePath, lastError);
            }
            return false;
        }
        if (n == 0) return false;  // the front-end has not written the rest yet
        lastError = 0;
        const std::size_t searchFrom = pending.size();
        pending.append(chunk, static_cast<std::size_t>(n));
        end = pending.find('\n', searchFrom);
    }
    line.assign(pending, 0, end);
    pending.erase(0, end + 1);
    return true;
}

bool LineReader::openIfThere() {
    if (fd.valid()) return true;
    fd = FileDescriptor(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid()) {
        lastError = 0;
        return true;
    }
    // A missing file is the normal case before the front-end's first write; anything else
    // is worth one note.
    if (errno != ENOENT && errno != lastError) {
        lastError = errno;
        diagnostic::noteErrno("open " + filePath, lastError);
    }
    return false;
}
