#include "textfile/LineFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tickio/Diagnostic.h"

namespace {

// A problem of ours in LineFile::lastError, beside the errno values.
constexpr int notRegular = -1;

// A note shows only the start of a bad line: enough to find it, too little to give away a file
// it should never have read.
constexpr std::size_t shownBytes = 16;

bool sameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string shownLine(const std::string &line) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < line.size() && i < shownBytes; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0xf];
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (line.size() > shownBytes) shown += "... (" + std::to_string(line.size()) + " bytes)";
    return shown;
}

LineFile::LineFile(std::string path, uint64_t maxBytes) : filePath(std::move(path)), maxBytes(maxBytes) {
    openIfThere();
}

void LineFile::startOver() {
    fd.reset();
    pending.clear();
    skipping = false;
}

bool LineFile::tryLine(std::string &line) {
    if (!openIfThere()) return false;
    // A file opened just now is what it is; the status poll, which opens it every time,
    // costs no more system calls.
    if (!freshlyOpened) followChanges();
    freshlyOpened = false;
    if (!fd.valid()) return false;
    while (true) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            if (skipping) {
                // The rest of a line over the cap: dropped with its line end.
                pending.erase(0, end + 1);
                skipping = false;
                continue;
            }
            if (end > lineCap) {
                // Over the cap with its line end already here: dropped the same way.
                noteLongLine();
                pending.erase(0, end + 1);
                continue;
            }
            line.assign(pending, 0, end);
            pending.erase(0, end + 1);
            return true;
        }
        if (skipping) {
            pending.clear();
        } else if (pending.size() > lineCap) {
            noteLongLine();
            pending.clear();
            skipping = true;
        }

        if (offset >= maxBytes) {
            if (!sizeNoted) {
                diagnostic::note("read " + filePath,
                                 "larger than " + std::to_string(maxBytes) + " bytes, the rest passed over");
            }
            sizeNoted = true;
            return false;
        }
        char chunk[4096];
        const std::size_t room =
            static_cast<std::size_t>(std::min<uint64_t>(sizeof chunk, maxBytes - offset));
        const ssize_t n = ::read(fd.get(), chunk, room);
        if (n < 0) {
            if (errno != EINTR) noteOnce(errno, "read " + filePath, diagnostic::errorText(errno));
            return false;
        }
        if (n == 0) return false;  // the front-end has not written the rest yet
        lastError = 0;
        const auto got = static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
        if (got >= sizeof tail) {
            std::memcpy(tail, chunk + got - sizeof tail, sizeof tail);
            tailLength = sizeof tail;
        } else {
            const std::size_t keep = tailLength + got > sizeof tail ? sizeof tail - got : tailLength;
            std::memmove(tail, tail + tailLength - keep, keep);
            std::memcpy(tail + keep, chunk, got);
            tailLength = keep + got;
        }
        pending.append(chunk, got);
    }
}

void LineFile::noteLongLine() const {
    diagnostic::note("read " + filePath, "line longer than " + std::to_string(lineCap) +
                                             " bytes, passed over: \"" +
                                             shownLine(pending.substr(0, shownBytes)) + "...\"");
}

bool LineFile::takeUnfinishedLine(std::string &line) {
    if (skipping || pending.empty() || pending.size() > lineCap) return false;
    line.swap(pending);
    pending.clear();
    return true;
}

void LineFile::followChanges() {
    struct stat named {};
    if (::stat(filePath.c_str(), &named) == 0 &&
        (static_cast<uint64_t>(named.st_dev) != device || static_cast<uint64_t>(named.st_ino) != inode)) {
        // Another file now has the name (replaced by rename, or deleted and written anew).
        fd.reset();
        if (openIfThere()) diagnostic::note("read " + filePath, "file replaced, read from its start");
        return;
    }
    struct stat open {};
    if (::fstat(fd.get(), &open) != 0) return;
    if (static_cast<uint64_t>(open.st_size) < offset) {
        readFromStart("truncated");
        return;
    }
    // New bytes, or a change of the same size: the bytes last read must still be there, else
    // the file was written anew rather than appended to.
    const bool changed = static_cast<uint64_t>(open.st_size) != offset || !sameTime(open.st_mtim, modified);
    modified = open.st_mtim;
    if (!changed || tailLength == 0) return;
    char now[sizeof tail];
    const ssize_t n = ::pread(fd.get(), now, tailLength, static_cast<off_t>(offset - tailLength));
    if (n != static_cast<ssize_t>(tailLength) || std::memcmp(now, tail, tailLength) != 0)
        readFromStart("rewritten");
}

void LineFile::readFromStart(const char *what) {
    ::lseek(fd.get(), 0, SEEK_SET);
    pending.clear();
    skipping = false;
    offset = 0;
    tailLength = 0;
    diagnostic::note("read " + filePath, std::string("file ") + what + ", read from its start");
}

void LineFile::noteOnce(int problem, const std::string &call, const char *reason) {
    if (problem == lastError) return;
    lastError = problem;
    diagnostic::note(call, reason != nullptr ? reason : "unknown error");
}

bool LineFile::openIfThere() {
    if (fd.valid()) return true;
    // Never blocking: a FIFO would hold open(2) until a writer came.
    // Nor through a link: one planted in a shared folder would have it read (and quote) any file.
    FileDescriptor opened(
        ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!opened.valid()) {
        // A missing file is the normal case before the front-end's first write.
        if (errno == ELOOP) {
            noteOnce(ELOOP, "open " + filePath, "a symbolic link, refused");
        } else if (errno != ENOENT) {
            noteOnce(errno, "open " + filePath, diagnostic::errorText(errno));
        }
        return false;
    }
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0) {
        noteOnce(errno, "fstat " + filePath, diagnostic::errorText(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        noteOnce(notRegular, "open " + filePath, "not a regular file, refused");
        return false;
    }
    fd = std::move(opened);
    freshlyOpened = true;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    modified = st.st_mtim;
    offset = 0;
    tailLength = 0;
    pending.clear();
    skipping = false;
    lastError = 0;
    return true;
}
