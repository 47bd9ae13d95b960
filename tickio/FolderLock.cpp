/*
 * Takes an exclusive flock without waiting and keeps the descriptor, since closing it releases the
 * lock. A failed step leaves the descriptor empty and a reason in its place.
 */
#include "tickio/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "tickio/Diagnostic.h"

namespace {

std::string reason(int errnum) {
    const char *text = diagnostic::errorText(errnum);
    return text != nullptr ? text : "error " + std::to_string(errnum);
}

}  // namespace

FolderLock::FolderLock(const std::string &path, const std::string &holder) {
    // Never through a link planted in a shared folder, never blocking on a FIFO.
    FileDescriptor opened(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
    if (!opened.valid()) {
        why = "open " + path + ": " + (errno == ELOOP ? "a symbolic link, refused" : reason(errno));
        return;
    }
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "open " + path + ": not a regular file, refused";
        return;
    }
    // A lock held elsewhere gives EWOULDBLOCK, which is reported in the caller's words; other
    // errors get the system's text.
    if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0) {
        why = "flock " + path + ": " + (errno == EWOULDBLOCK ? holder : reason(errno));
        return;
    }
    fd = std::move(opened);
}

bool FolderLock::takenAt(const std::string &path) {
    const FileDescriptor probe(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    // A shared request is refused while an exclusive lock is held. If it succeeds, closing the
    // probe on return drops it.
    return probe.valid() && ::flock(probe.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}
