/*
 * Moving hands the descriptor number over and leaves -1 behind, so one object alone closes it;
 * get() lends the number without giving up ownership.
 */
#pragma once

#include <unistd.h>

// Sole owner of one open file descriptor; closes it when it goes. -1 means none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept : fd(other.fd) { other.fd = -1; }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept {
        // Without this test a self-move would close the descriptor and keep only -1.
        if (this != &other) {
            close();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    ~FileDescriptor() { close(); }

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int fd = -1;
};
