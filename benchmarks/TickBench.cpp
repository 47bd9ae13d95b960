/*
 * Counts heap allocations during a tick measurement, prints the resulting report, and gives a
 * benchmark a scratch folder to run in. The replaced allocator functions feed one counter, which
 * the start and stop functions open and close around a measurement. setUp has to succeed before
 * anything is measured, since it selects the simulator, changes the working directory and
 * redirects standard output. cleanUp depends on the folder name that setUp filled in.
 */
#include "benchmarks/TickBench.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Heap allocations while a measurement runs: the main thread only sleeps then, so any is a tick's.
std::atomic<bool> countingAllocations{false};
std::atomic<uint32_t> allocations{0};

// Called from inside malloc, possibly in a tick that interrupted another allocation, so it must
// neither allocate nor lock; it touches two atomics and nothing else.
void noteAllocation() {
    if (countingAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// glibc lets a program replace its allocator; these count each call and hand it on to glibc's own.
#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *old, std::size_t size);
void __libc_free(void *block);

void *malloc(std::size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}
void *realloc(void *old, std::size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(old, size);
}
void free(void *block) noexcept {
    __libc_free(block);
}
}
#endif

namespace tickbench {

namespace {

// A writable array, because mkdtemp replaces the X's in place; cleanUp later finds the folder by
// the same name.
char scratch[] = "/tmp/tickrate.XXXXXX";

bool copyFile(const std::string &from, const std::string &to) {
    FILE *in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    FILE *copy = std::fopen(to.c_str(), "wb");
    if (copy == nullptr) {
        std::fclose(in);
        return false;
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) std::fwrite(chunk, 1, n, copy);
    std::fclose(in);
    return std::fclose(copy) == 0;
}

}  // namespace

void startCountingAllocations() {
    // Zeroed before the flag goes up, so no allocation of this measurement is wiped.
    allocations.store(0);
    countingAllocations.store(true);
}

uint32_t stopCountingAllocations() {
    countingAllocations.store(false);
    return allocations.load();
}

void report(FILE *out, const char *title, const char *name, const Totals &empty, const Totals &program) {
    std::fprintf(out, "== %s (heap allocations in its ticks: %llu)\n", title,
                 static_cast<unsigned long long>(program.allocations));
    std::fprintf(out, "empty: %.0f ticks/s\n", empty.ticksPerSecond());
    std::fprintf(out, "%s: %.0f ticks/s\n", name, program.ticksPerSecond());
    std::fprintf(out, "dropped: %.0f per s\n", program.droppedPerSecond());
    // Below 1 when the program gets fewer ticks than the empty timer: 8000 against 10000 prints
    // 0.800.
    std::fprintf(out, "ratio: %.3f\n", program.ticksPerSecond() / empty.ticksPerSecond());
    std::fflush(out);
}

FILE *setUp(int argc, char *argv[], const char *program, double &seconds) {
    seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    // The negated comparison refuses NaN too; text that is no number reads as 0 and fails here as
    // well.
    if (argc > 2 || !(seconds >= 0.1)) {
        std::fprintf(stderr, "usage: %s [SECONDS]  (each measurement's length, at least 0.1; default 10)\n",
                     program);
        return nullptr;
    }
    const char *sim = std::getenv("LUMIRO_SIM");
    if (sim == nullptr || sim[0] == '\0') setenv("LUMIRO_SIM", "1", 1);

    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
        std::fprintf(stderr, "mkdtemp %s: %s\n", scratch, std::strerror(errno));
        return nullptr;
    }
    // The working directory is already the scratch folder, so the copy lands there, and a relative
    // source path would be looked up there too.
    if (!copyFile(LUMIRO_COEFFICIENTS, "coeffnoise.dat")) {
        std::fprintf(stderr, "copy %s: %s\n", LUMIRO_COEFFICIENTS, std::strerror(errno));
        return nullptr;
    }
    // The report keeps the real standard output; the ticks' lines go to a file.
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    const int lines = ::open("ticks.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // dup2 has to follow the dup above: descriptor 1 then leads to ticks.out while out still
    // reaches the original output.
    if (out == nullptr || lines < 0 || dup2(lines, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "output files in %s: %s\n", scratch, std::strerror(errno));
        return nullptr;
    }
    ::close(lines);
    std::fprintf(out, "%s: %g s a measurement, LUMIRO_SIM=%s, output to files in %s\n", program, seconds,
                 std::getenv("LUMIRO_SIM"), scratch);
    return out;
}

void cleanUp() {
    // Without this return a failed move would let the loop below delete files in whatever
    // directory the program is in.
    if (chdir(scratch) != 0) return;
    if (DIR *dir = opendir(".")) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') ::unlink(entry->d_name);
        closedir(dir);
    }
    if (chdir("/") == 0) ::rmdir(scratch);
}

}  // namespace tickbench
