#pragma once

#include <ctime>

#include "tickio/FileDescriptor.h"

// Tells when anything in a folder changes (a file created, written, replaced or removed), through
// inotify, so the idle control loop need not poll "status.txt" at every tick. Where no watch can
// be had, every tick counts as a change, and the loop polls as often as it would without one.
class FolderWatch {
public:
    explicit FolderWatch(const char *path);

    // Outside any SignalGuard, while the timer runs: sleeps until something in the folder changes
    // or `limit` has passed. Each tick ends the wait's read early (the timer's signal does not
    // restart it), and the time is checked then, so the limit holds to within a tick. The tick
    // itself costs the wait only that read's restart.
    void waitForChange(const timespec &limit);

    bool watching() const { return inotify.valid(); }

private:
    FileDescriptor inotify;
};
