#pragma once

#include <string>

#include "tickio/FileDescriptor.h"

// An exclusive flock(2) on a lock file, held for as long as the object lives, so that one
// program of a kind at a time works in a folder: two stressmons there would each take every
// request, and record and log everything twice. The kernel lets go when the program ends,
// however it ends, so a lock file left behind by a killed run does not keep the next one out.
class FolderLock {
public:
    // Takes the lock on the file at `path` (created when missing), never waiting. `holder` names
    // whoever has it when it is taken already: "another stressmon runs in this folder".
    FolderLock(const std::string &path, const std::string &holder);

    // Whether a program holds the lock on the file at `path` now (false when there is none).
    static bool takenAt(const std::string &path);

    bool held() const { return fd.valid(); }
    // Why the lock is not held, as one line for standard error: "flock stressmon.lock: ...".
    const std::string &problem() const { return why; }

private:
    FileDescriptor fd;
    std::string why;
};
