#pragma once

#include <string>

// A fresh empty folder under the system's temporary folder, removed with all it
// holds when the object goes away (kept when LUMIRO_KEEP_SCRATCH is set).
class ScratchDir {
public:
    ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    ~ScratchDir();

    const std::string &path() const { return dir; }
    std::string file(const std::string &name) const { return dir + "/" + name; }

private:
    std::string dir;
};
