#pragma once

#include <string>

// "status.txt": the front-end's current request, one control value on its first line. The
// file is opened anew at every poll, since the front-end rewrites it.
class StatusFile {
public:
    explicit StatusFile(std::string path);

    // The request on the first line; 0 (no request) while the file is missing, its first line
    // is not complete yet, or it holds no usable number (noted on standard error once for as
    // long as the same text stays there).
    int poll();

private:
    bool readFirstLine(std::string &line) const;

    std::string filePath;
    std::string lastNoted;
    bool noted = false;
};
