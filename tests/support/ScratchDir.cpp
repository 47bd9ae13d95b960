/*
 * The constructor has mkdtemp create a uniquely named folder and the destructor deletes it
 * recursively.
 */
#include "tests/support/ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

ScratchDir::ScratchDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumiro-test-XXXXXX";
    // mkdtemp rewrites the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + " failed");
    dir = pattern;
}

ScratchDir::~ScratchDir() {
    if (std::getenv("LUMIRO_KEEP_SCRATCH")) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
