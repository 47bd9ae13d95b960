#pragma once

#include <string>

#include "stressmon/LineReader.h"

// "status.txt": the front-end's current request, one control value on its first line. The
// front-end replaces the file rather than appending to it, so every poll reads it anew.
class StatusFile {
public:
    explicit StatusFile(std::string path);

    // The request on the first line; 0 (no request) while the file is missing, its first line
    // is not complete yet, or it holds no usable number (noted on standard error once for as
    // long as the same text stays there).
    int poll();

private:
    LineReader firstLine;
    std::string lastNoted;
    bool noted = false;
};
