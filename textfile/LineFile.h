#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "tickio/FileDescriptor.h"

// Reads a text file that others write, a line at a time, the one way every program here does:
// like `tail -f`, successive reads take successive lines, and a read that finds no complete
// line yet returns at once. A file missing when the reader is built is waited for until it
// appears. Only startOver goes back to the first line.
//
// What a writer may do wrong is bounded and said once on standard error: a line longer than
// lineCap is passed over (memory stays bounded however long it grows), anything but a regular
// file (a FIFO, a device, a symbolic link) is refused without blocking in open(2), a file that is truncated,
// rewritten or replaced under the reader is read again from its new start, and past maxBytes
// of one file nothing more is read from it.
//
// It takes no lock and blocks no signal: a program whose signal handlers must not interrupt a
// file operation holds them off around each call (stressmon's LineReader does).
class LineFile {
public:
    // Far above any real line (a number, a user name, a record), far below any memory concern.
    static constexpr std::size_t lineCap = 4096;
    static constexpr uint64_t unbounded = UINT64_MAX;

    explicit LineFile(std::string path, uint64_t maxBytes = unbounded);

    // One attempt at the next complete line, without its line end (nothing else is trimmed).
    bool tryLine(std::string &line);

    // What follows the last complete line when the file ends without a line end; false when
    // nothing does. For readers that take a file whole, at its end.
    bool takeUnfinishedLine(std::string &line);

    // Closes the file and drops what was read past the last line taken, so the next read
    // opens the file anew at its first line. A failure already noted is not noted again.
    void startOver();

    const std::string &path() const { return filePath; }

private:
    bool openIfThere();
    // Reopens or rewinds when the file under the reader is no longer what it read.
    void followChanges();
    void readFromStart(const char *what);
    void noteLongLine() const;
    void noteOnce(int problem, const std::string &call, const char *reason);

    std::string filePath;
    uint64_t maxBytes;
    FileDescriptor fd;
    std::string pending;         // bytes read past the last whole line
    bool skipping = false;       // inside a line over the cap, up to its line end
    bool freshlyOpened = false;  // opened since the last look for changes
    // Fixed widths, so the layout is the same for every program whatever its off_t (lumiro-web
    // builds with 64-bit file offsets, stressmon with the platform's).
    uint64_t offset = 0;  // bytes read from the open file
    uint64_t device = 0;  // of the open file, to tell a replacement
    uint64_t inode = 0;
    timespec modified{};  // when the open file last changed, as last seen
    char tail[32] = {};   // the last bytes read, to tell a rewrite from an append
    std::size_t tailLength = 0;
    bool sizeNoted = false;  // the file outgrew maxBytes: said once for the reader's life
    int lastError = 0;       // the last failure noted (errno, or one of ours), so a lasting one is noted once
};

// A line as a note shows it: its first 16 bytes at most, every byte that is not printable ASCII
// (and '"', '\\') as \xNN.
std::string shownLine(const std::string &line);
