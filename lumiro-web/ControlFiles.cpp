#include "lumiro-web/ControlFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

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

// A whole decimal number, as the records hold them.
bool parseNumber(const std::string &text, int &value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = std::atoi(text.c_str());
    return true;
}

}  // namespace

ControlFiles::ControlFiles(std::string folder) : folder(std::move(folder)) {}

bool ControlFiles::emptyForFreshStart(std::string &problem) const {
    for (const char *file : {statusFile, userNameFile, exitFile, sessionFile, configFile}) {
        const std::string p = path(file);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return say(problem, "open", p);
        ::close(fd);
    }
    const std::string users = path(usersFile);
    const int fd = ::open(users.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return say(problem, "open", users);
    ::close(fd);
    return true;
}

bool ControlFiles::setStatus(int mode, std::string &problem) const {
    // Written aside and renamed over, so a poll reads the old line or the new one, whole.
    const std::string fresh = path("status.txt.new");
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return say(problem, "open", fresh);
    const bool written = writeWhole(fd, std::to_string(mode) + "\n");
    ::close(fd);
    if (!written) return say(problem, "write", fresh);
    if (::rename(fresh.c_str(), path(statusFile).c_str()) != 0) return say(problem, "rename", fresh);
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
    return appendLine(userNameFile, name, problem);
}

bool ControlFiles::appendExit(int value, std::string &problem) const {
    return appendLine(exitFile, std::to_string(value), problem);
}

bool ControlFiles::appendSession(int value, std::string &problem) const {
    return appendLine(sessionFile, std::to_string(value), problem);
}

bool ControlFiles::appendConfig(int value, std::string &problem) const {
    return appendLine(configFile, std::to_string(value), problem);
}

std::vector<ControlFiles::UserRecord> ControlFiles::users() const {
    std::vector<UserRecord> records;
    std::ifstream in(path(usersFile));
    std::string line;
    while (std::getline(in, line)) {
        UserRecord r;
        const std::size_t a = line.find('/');
        const std::size_t b = a == std::string::npos ? a : line.find('/', a + 1);
        const std::size_t c = b == std::string::npos ? b : line.find('/', b + 1);
        if (c == std::string::npos || a == 0) continue;
        r.name = line.substr(0, a);
        if (!parseNumber(line.substr(a + 1, b - a - 1), r.rest) ||
            !parseNumber(line.substr(b + 1, c - b - 1), r.run) ||
            !parseNumber(line.substr(c + 1), r.stress)) {
            continue;
        }
        records.push_back(r);
    }
    return records;
}

bool ControlFiles::hasRecord(const std::string &name) const {
    for (const auto &r : users()) {
        if (r.name == name) return true;
    }
    return false;
}
