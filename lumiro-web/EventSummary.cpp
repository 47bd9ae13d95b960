#include "lumiro-web/EventSummary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char separator[] = "-----";
constexpr std::size_t separatorLength = sizeof separator - 1;
// The C library's ctime text without its line end: "Wed Dec 23 21:30:29 2026".
constexpr std::size_t dateLength = 24;
constexpr std::size_t maxPending = 4096;

bool endsWith(const std::string &text, std::size_t end, const char *tail, std::size_t length) {
    return end >= length && text.compare(end - length, length, tail) == 0;
}

}  // namespace

EventSummary::EventSummary(std::string path) : path(std::move(path)) {}

bool EventSummary::parseRecord(const std::string &line, std::string &name, std::string &date) {
    if (line.size() < dateLength + 2 * separatorLength + 2) return false;
    std::size_t end = line.size() - dateLength;
    if (line[end + 3] != ' ' || line[end + 7] != ' ' || line[end + 10] != ' ' || line[end + 13] != ':') {
        return false;
    }
    if (!endsWith(line, end, separator, separatorLength)) return false;
    end -= separatorLength;
    const std::size_t levelEnd = end;
    while (end > 0 && line[end - 1] >= '0' && line[end - 1] <= '9') --end;
    if (end == levelEnd || !endsWith(line, end, separator, separatorLength)) return false;
    end -= separatorLength;
    if (end == 0) return false;
    name = line.substr(0, end);
    date = line.substr(line.size() - dateLength);
    return true;
}

std::vector<EventSummary::UserEvents> EventSummary::update() {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < offset) {
            offset = 0;
            pending.clear();
            byName.clear();
        }
        char chunk[65536];
        while (true) {
            const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            offset += static_cast<uint64_t>(n);
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string name, date;
                if (!parseRecord(pending.substr(start, end - start), name, date)) continue;
                UserEvents &u = byName[name];
                u.name = name;
                if (u.count++ == 0) u.first = date;
                u.last = date;
            }
            pending.erase(0, start);
            // A line that never ends is no record; drop it rather than hold it.
            if (pending.size() > maxPending) pending.clear();
        }
        ::close(fd);
    } else {
        offset = 0;
        pending.clear();
        byName.clear();
    }
    std::vector<UserEvents> out;
    for (const auto &entry : byName) out.push_back(entry.second);
    return out;
}
