#include "lumiro-web/EventSummary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "protocol/EventRecord.h"

namespace {

constexpr std::size_t maxPending = 4096;

}  // namespace

EventSummary::EventSummary(std::string path) : path(std::move(path)) {}

std::vector<EventSummary::UserEvents> EventSummary::update() {
    // Never blocking in open(2) (a FIFO would hold the request), and only a regular file: a
    // device in its place (a link to /dev/zero) never ends.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        if (static_cast<uint64_t>(st.st_size) < offset) {
            offset = 0;
            pending.clear();
            byName.clear();
        }
        char chunk[65536];
        // What the log holds now, no more: one look never chases a writer that keeps writing.
        const uint64_t end = static_cast<uint64_t>(st.st_size);
        while (offset < end) {
            const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            offset += static_cast<uint64_t>(n);
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                const auto record =
                    protocol::EventRecord::parse(std::string_view(pending).substr(start, end - start));
                if (!record) continue;
                UserEvents &u = byName[record->name];
                u.name = record->name;
                if (u.count++ == 0) u.first = record->date;
                u.last = record->date;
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
