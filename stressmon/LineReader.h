#pragma once

#include <string>

#include "protocol/ControlValue.h"
#include "textfile/LineFile.h"

// Follows a control file that the front-end appends to, with the programs' one bounded reader
// (textfile/LineFile: regular files only, never blocking in open(2), bounded lines, read again
// from the start when truncated, rewritten or replaced), every file operation under a
// SignalGuard so that a tick never interrupts one; the waits between them are not guarded.
class LineReader {
public:
    static constexpr std::size_t lineCap = LineFile::lineCap;

    explicit LineReader(std::string path);

    // The next complete line, without its line end (nothing else is trimmed); waits for it.
    std::string nextLine();

    // The control value of the next line that holds one. Lines with no number, or with one
    // beyond the 32-bit range, are passed over with a note on standard error.
    int nextValue();

    // One attempt at the next complete line, without waiting.
    bool tryLine(std::string &line);

    // What follows the last complete line when the file ends without a line end; false when
    // nothing does. For readers that take a file whole, at its end.
    bool takeUnfinishedLine(std::string &line);

    // Closes the file and drops what was read past the last line taken, so the next read
    // opens the file anew at its first line. A failure already noted is not noted again.
    void startOver();

    // The note on standard error for a line passed over for want of a usable value.
    void notePassedOver(const std::string &line, const protocol::ControlValue &value) const;

    const std::string &path() const { return file.path(); }

private:
    LineFile file;
};
