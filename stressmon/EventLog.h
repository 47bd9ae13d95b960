#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "tickio/FileDescriptor.h"

// "eventlog.txt": stress-event records (protocol::EventRecord), appended, the file created at
// start-up when missing and kept open for the whole run.
class EventLog {
public:
    // A file whose last line has no line end (a run killed mid-record) gets one first, so
    // the next record starts on a line of its own.
    explicit EventLog(const std::string &path);

    // Runs in a tick: no allocation; the whole record goes out in one writev(2) on a file
    // opened for appending, so it needs no flush. A record that does not go out whole (a full
    // disc) is cut back off, so the file only ever holds whole records; the first such failure
    // is noted on standard error, once until a record goes out again. ctime_r goes through
    // localtime_r, which takes glibc's time-zone lock: that is safe only because main has
    // loaded the zone with tzset() and the control loop calls no time function after it, and
    // a tick only runs where the loop holds nothing (SignalGuard), so the lock is always free.
    void append(const std::string &name, int level, std::time_t when) const;

    bool isOpen() const { return fd.valid(); }

private:
    std::string writeCall;  // "write <path>", the call a failed record's note names
    FileDescriptor fd;
    mutable std::atomic<bool> failing{false};
};
