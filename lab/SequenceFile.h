#pragma once

#include <cstdint>
#include <string>

#include "tickio/FileDescriptor.h"

// A station's sequence number, kept in a file of its spool so that a station that is
// stopped or killed and started again goes on from where it was: a receiver would take
// numbers that start again as duplicates.
class SequenceFile {
public:
    // Throws std::runtime_error with the reason.
    explicit SequenceFile(const std::string &path);

    uint64_t last() const { return value; }
    // The next number, written before it is used.
    uint64_t next();

private:
    std::string path;
    FileDescriptor fd;
    uint64_t value = 0;
};
