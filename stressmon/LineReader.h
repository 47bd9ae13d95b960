#pragma once

#include <string>

#include "ControlValue.h"
#include "FileDescriptor.h"

// Follows a control file that the front-end appends to, like `tail -f`: successive reads
// take successive lines, and a read that finds no complete line yet waits for its line end.
// A file missing when the reader is built is waited for until it appears. Only startOver
// goes back to the first line. Every file operation runs under a SignalGuard; ticks come in
// during the sleeps between them.
class LineReader {
public:
    explicit LineReader(std::string path);

    // The next complete line, without its line end (nothing else is trimmed).
    std::string nextLine();

    // The control value of the next line that holds one. Lines with no number, or with one
    // beyond the 32-bit range, are passed over with a note on standard error.
    int nextValue();

    // One attempt at the next complete line, without waiting.
    bool tryLine(std::string &line);

    // Closes the file and drops what was read past the last line taken, so the next read
    // opens the file anew at its first line. A failure already noted is not noted again.
    void startOver();

    // The note on standard error for a line passed over for want of a usable value.
    void notePassedOver(const std::string &line, const ControlValue &value) const;

    const std::string &path() const { return filePath; }

private:
    bool openIfThere();

    std::string filePath;
    FileDescriptor fd;
    std::string pending;  // bytes read past the last whole line
    int lastError = 0;    // errno of the last failure noted, so a lasting one is noted once
};
