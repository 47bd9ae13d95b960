#include "StatusFile.h"

#include <fcntl.h>

#include "Console.h"
#include "ControlValue.h"
#include "FileDescriptor.h"
#include "SignalGuard.h"

StatusFile::StatusFile(std::string path) : filePath(std::move(path)) {}

int StatusFile::poll() {
    std::string line;
    if (!readFirstLine(line)) return 0;
    const ControlValue value = parseControlValue(line);
    if (value.ok()) {
        noted = false;
        return value.value;
    }
    if (!noted || line != lastNoted) {
        console::note("read " + filePath + ": " + controlValueProblem(value) + " in line \"" + line +
                      "\", passed over");
        SignalGuard guard;
        lastNoted = line;
        noted = true;
    }
    return 0;
}

bool StatusFile::readFirstLine(std::string &line) const {
    SignalGuard guard;
    const FileDescriptor fd(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    std::string text;
    char chunk[256];
    while (true) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n <= 0) return false;  // ended (or failed) before the first line end
        const std::size_t searchFrom = text.size();
        text.append(chunk, static_cast<std::size_t>(n));
        const std::size_t end = text.find('\n', searchFrom);
        if (end != std::string::npos) {
            line.assign(text, 0, end);
            return true;
        }
    }
}
