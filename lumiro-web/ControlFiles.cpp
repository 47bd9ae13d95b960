#include "lumiro-web/ControlFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "protocol/FileNames.h"

namespace {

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

}  // namespace

ControlFiles::ControlFiles(std::string folder) : folder(std::move(folder)) {}

bool ControlFiles::emptyForFreshStart(std::string &problem) const {
    namespace file = protocol::file;
    for (const char *file : {file::status, file::userName, file::exit, file::session, file::config}) {
        const std::string p = path(file);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return say(problem, "open", p);
        ::close(fd);
    }
    const std::string users = path(file::users);
    const int fd = ::open(users.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return say(problem, "open", users);
    ::close(fd);
    return true;
}

bool ControlFiles::setStatus(int mode, std::string &problem) const {
    // Written aside and renamed over, so a poll reads the old line or the new one, whole.
    const std::string fresh = path(protocol::file::status) + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return say(problem, "open", fresh);
    const bool written = writeWhole(fd, std::to_string(mode) + "\n");
    ::close(fd);
    if (!written) return say(problem, "write", fresh);
    if (::rename(fresh.c_str(), path(protocol::file::status).c_str()) != 0)
        return say(problem, "rename", fresh);
    return true;
}

bool ControlFiles::appendLine(const char *file, const std::string &line, std::string &problem) const {
    const std::string p = path(file);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return say(problem, "open", p);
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
    std::ifstream in(path(protocol::file::users));
    std::string line;
    while (std::getline(in, line)) {
        if (auto record = UserRecord::parse(line)) records.push_back(std::move(*record));
    }
    return records;
}

bool ControlFiles::hasRecord(const std::string &name) const {
    for (const auto &r : users()) {
        if (r.name == name) return true;
    }
    return false;
}
