#pragma once

#include <ctime>
#include <string>

// The beats file an earlier run left in the folder, kept under a name of its own before this run
// writes its own under the same name: a second run in a folder loses nothing of the first.
class EarlierBeats {
public:
    // Renames a regular file at path that holds more than the CSV header to the name
    // beside it that `keptName` gives (the first of them that is free; none is ever overwritten) and
    // says on standard error what it was kept as. A missing file, an empty one, one with the header
    // alone, or anything but a regular file is left for the run to treat as before. False (said on
    // standard error) when the file could not be kept: the run must not write over it.
    static bool keep(const std::string &path);

    // "beats-YYYYMMDD-HHMMSS.csv" beside path, from the local time given; from the second
    // choice on, "-2", "-3" and so on before ".csv".
    static std::string keptName(const std::string &path, std::time_t changed, int choice);
};
