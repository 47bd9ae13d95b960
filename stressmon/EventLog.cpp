#include "EventLog.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "Console.h"

namespace {

constexpr char separator[] = "-----";
constexpr char lineEnd[] = "\n";

// Decimal digits of value into the end of buf; returns the first digit. Runs in a tick.
char *formatInt(int value, char *bufEnd) {
    char *p = bufEnd;
    // Through unsigned, so the most negative int is safe.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
}

}  // namespace

EventLog::EventLog(const std::string &path)
    : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (!fd.valid()) console::note("open " + path + ": " + std::strerror(errno));
}

void EventLog::append(const std::string &name, int level, std::time_t when) const {
    // Runs in a tick: stack buffers and one writev, nothing allocated.
    char levelText[16];
    char *const levelEnd = levelText + sizeof levelText;
    char *const levelStart = formatInt(level, levelEnd);

    char timeText[64];  // ctime_r needs 26
    if (ctime_r(&when, timeText) == nullptr) std::strcpy(timeText, "?\n");

    iovec pieces[] = {
        {const_cast<char *>(name.data()), name.size()},
        {const_cast<char *>(separator), sizeof separator - 1},
        {levelStart, static_cast<std::size_t>(levelEnd - levelStart)},
        {const_cast<char *>(separator), sizeof separator - 1},
        {timeText, std::strlen(timeText)},
        {const_cast<char *>(lineEnd), 1},
    };
    // A failed write is not reported: the tick has nowhere safe to say so.
    (void)!::writev(fd.get(), pieces, sizeof pieces / sizeof pieces[0]);
}
