#pragma once

#include <ctime>

#include "FileDescriptor.h"

// Tells when anything in a folder changes (a file created, written, replaced or removed), through
// inotify, so the idle control loop need not poll "status.txt" at every tick. Where no watch can
// be had, every tick counts as a change, and the loop polls as often as it would without one.
class FolderWatch {
public:
    explicit FolderWatch(const char *path);

    // Inside a SignalGuard: sleeps until something in the folder changes or `limit` has passed.
    // Ticks are let in meanwhile, and do not end the wait while the watch holds.
    void waitForChange(const timespec &limit);

    bool watching() const { return inotify.valid(); }

private:
    FileDescriptor inotify;
};
