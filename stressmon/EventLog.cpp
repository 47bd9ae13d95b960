#include "EventLog.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "Diagnostic.h"
#include "TickOutput.h"

namespace {

constexpr char separator[] = "-----";
constexpr char lineEnd[] = "\n";

}  // namespace

EventLog::EventLog(const std::string &path)
    : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (!fd.valid()) {
        const int error = errno;
        diagnostic::noteErrno("open " + path, error);
    }
}

void EventLog::append(const std::string &name, int level, std::time_t when) const {
    // Runs in a tick: stack buffers and one writev, nothing allocated; ctime_r's lock is free (header).
    char levelText[24];
    char *const levelEnd = appendDecimal(levelText, level);

    char timeText[64];  // ctime_r needs 26
    if (ctime_r(&when, timeText) == nullptr) std::strcpy(timeText, "?\n");

    iovec pieces[] = {
        {const_cast<char *>(name.data()), name.size()},
        {const_cast<char *>(separator), sizeof separator - 1},
        {levelText, static_cast<std::size_t>(levelEnd - levelText)},
        {const_cast<char *>(separator), sizeof separator - 1},
        {timeText, std::strlen(timeText)},
        {const_cast<char *>(lineEnd), 1},
    };
    // A failed write is not reported: the tick has nowhere safe to say so.
    (void)!::writev(fd.get(), pieces, sizeof pieces / sizeof pieces[0]);
}
