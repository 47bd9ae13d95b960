#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A file of this fuzzing process that each input is written to, for the readers that take a
// path. Named after the process, so targets run side by side never share one; removed at exit.
inline const std::string &fuzzFile(const char *what) {
    static const std::string path = "/tmp/lumiro-fuzz-" + std::to_string(::getpid()) + "-" + what;
    static const bool removedAtExit = std::atexit([] { ::unlink(path.c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

inline void writeFuzzFile(const std::string &path, const uint8_t *data, std::size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) __builtin_trap();
    std::fclose(f);
}

// Stops the run with the finding shown, where an expectation of ours does not hold.
#define FUZZ_EXPECT(condition)                                                                        \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "expectation failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            __builtin_trap();                                                                         \
        }                                                                                             \
    } while (0)
