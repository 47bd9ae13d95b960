/*
 * Writes requests for stressmon into its control files and reads back the user records. Writes go
 * through openToWrite, which hands out only descriptors of regular files, and then writeWhole; the
 * append methods differ just in file name and value. Failures return false with the reason in
 * problem. Reading uses one kept LineFile, which users() rewinds under a mutex, and hasRecord is a
 * search over that result.
 */
#include "lumiro-web/ControlFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/FileNames.h"

namespace {

// A write may take only part of the text, so it goes on from done; an empty text succeeds without
// a write.
bool writeWhole(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool say(std::string &problem, const std::string &call, const std::string &path) {
    problem = call + " " + path + ": " + std::strerror(errno);
    return false;
}

// Opens a control file to write, never blocking (a FIFO in its place would hold open(2), and
// with it the request, until a reader came) and never writing through a link or into anything
// but a regular file. -1 with the problem said otherwise.
int openToWrite(const std::string &path, int flags, std::string &problem) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | flags, 0644);
    struct stat st {};
    // The check is made on the open descriptor, not the path, so the file examined is the one that
    // will be written.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    // Three ways to the same answer: something else was opened, a FIFO without a reader gave
    // ENXIO, or a link gave ELOOP.
    if (fd >= 0 || errno == ENXIO || errno == ELOOP) {
        problem = path + " is not a regular file; remove it";
    } else {
        say(problem, "open", path);
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace

// path() reads the folder member, which is ready here because it is declared before usersReader;
// keep that order.
ControlFiles::ControlFiles(std::string folder)
    : folder(std::move(folder)),
      usersReader(std::make_unique<LineFile>(path(protocol::file::users), maxUsersBytes)) {}

bool ControlFiles::emptyForFreshStart(std::string &problem) const {
    namespace file = protocol::file;
    // Stops at the first failure, leaving the files before it already emptied.
    for (const char *file : {file::status, file::userName, file::exit, file::session, file::config}) {
        const int fd = openToWrite(path(file), O_TRUNC, problem);
        if (fd < 0) return false;
        ::close(fd);
    }
    // Opened without O_TRUNC: a missing file is created, but existing user records are kept.
    const int fd = openToWrite(path(file::users), O_APPEND, problem);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool ControlFiles::setStatus(int mode, std::string &problem) const {
    // Written aside and renamed over, so a poll reads the old line or the new one, whole.
    const std::string fresh = path(protocol::file::status) + ".new";
    // The fresh file lies in the same folder because rename is atomic only within one filesystem.
    // O_TRUNC clears what a failed earlier call may have left in it.
    const int fd = openToWrite(fresh, O_TRUNC, problem);
    if (fd < 0) return false;
    const bool written = writeWhole(fd, std::to_string(mode) + "\n");
    ::close(fd);
    if (!written) return say(problem, "write", fresh);
    if (::rename(fresh.c_str(), path(protocol::file::status).c_str()) != 0)
        return say(problem, "rename", fresh);
    return true;
}

bool ControlFiles::appendLine(const char *file, const std::string &line, std::string &problem) const {
    const std::string p = path(file);
    // O_APPEND puts each write at the file's current end. The line comes without its line end,
    // which is added below.
    const int fd = openToWrite(p, O_APPEND, problem);
    if (fd < 0) return false;
    const bool written = writeWhole(fd, line + "\n");
    ::close(fd);
    if (!written) return say(problem, "write", p);
    return true;
}

bool ControlFiles::appendUserName(const std::string &name, std::string &problem) const {
    return appendLine(protocol::file::userName, name, problem);
}

bool ControlFiles::appendExit(int value, std::string &problem) const {
    return appendLine(protocol::file::exit, std::to_string(value), problem);
}

bool ControlFiles::appendSession(int value, std::string &problem) const {
    return appendLine(protocol::file::session, std::to_string(value), problem);
}

bool ControlFiles::appendConfig(int value, std::string &problem) const {
    return appendLine(protocol::file::config, std::to_string(value), problem);
}

std::vector<ControlFiles::UserRecord> ControlFiles::users() const {
    std::vector<UserRecord> records;
    // Callers share the one reader and its position, so a second pass must wait until this one is
    // finished.
    std::lock_guard<std::mutex> lock(usersMutex);
    usersReader->startOver();
    std::string line;
    bool more = true;
    while (more) {
        more = usersReader->tryLine(line);
        // A last record without a line end still counts: for "a\nb", tryLine gives a, then fails,
        // takeUnfinishedLine gives b, and the loop ends after parsing it.
        if (!more && !usersReader->takeUnfinishedLine(line)) break;
        if (auto record = UserRecord::parse(line)) records.push_back(std::move(*record));
    }
    return records;
}

bool ControlFiles::hasRecord(const std::string &name) const {
    // Reads the file anew on each call, so a record added since the last call is found.
    for (const auto &r : users()) {
        if (r.name == name) return true;
    }
    return false;
}
