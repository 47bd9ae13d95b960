#pragma once

#include <cstddef>

// The page's files, built into the program so it serves them from nothing on disc.
struct PageFile {
    const char *path;  // "/index.html"
    const char *data;
    std::size_t size;
};

extern const PageFile pageFiles[];
extern const std::size_t pageFileCount;
