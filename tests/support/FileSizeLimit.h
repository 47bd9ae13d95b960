#pragma once

#include <sys/resource.h>

#include <csignal>

// A file-size limit on this process for its scope: writes stop at it part way, as they do on
// a full disc (failing with EFBIG rather than ENOSPC; SIGXFSZ is ignored meanwhile). The limit
// holds for every file the process writes, captured standard streams included.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousXfsz = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousXfsz);
    }

private:
    rlimit saved{};
    void (*previousXfsz)(int) = nullptr;
};
