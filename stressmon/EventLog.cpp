#include "stressmon/EventLog.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "protocol/EventRecord.h"
#include "tickio/Diagnostic.h"
#include "tickio/LineBuilder.h"
#include "tickio/TickOutput.h"

namespace {

constexpr char lineEnd[] = "\n";

}  // namespace

EventLog::EventLog(const std::string &path)
    : writeCall("write " + path),
      fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW,
                0644)) {
    if (!fd.valid()) {
        diagnostic::noteErrno("open " + path, errno);
        return;
    }
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd.get(), &last, 1, size - 1) == 1 && last != '\n') {
        if (writeAll(fd.get(), lineEnd, 1))
            diagnostic::note("read " + path,
                             "last line unfinished, the next record starts on a line of its own");
    }
}

void EventLog::append(const std::string &name, int level, std::time_t when) const {
    // Runs in a tick: stack buffers and one writev, nothing allocated; ctime_r's lock is free (header).
    LineBuilder<16> levelText;
    levelText.number(level);

    char timeText[64];  // ctime_r needs 26
    if (ctime_r(&when, timeText) == nullptr) std::strcpy(timeText, "?\n");

    const auto record = protocol::EventRecord::pieces(name, levelText.view(), timeText);
    std::array<iovec, std::tuple_size_v<decltype(record)>> pieces{};
    for (std::size_t i = 0; i < record.size(); ++i)
        pieces[i] = {const_cast<char *>(record[i].data()), record[i].size()};
    std::size_t length = 0;
    for (const iovec &piece : pieces) length += piece.iov_len;
    // Only this program appends, so the record starts where the file ends now.
    const off_t start = ::lseek(fd.get(), 0, SEEK_END);
    ssize_t written = ::writev(fd.get(), pieces.data(), static_cast<int>(pieces.size()));
    // A short write goes on with the rest: the next write then succeeds or says why it cannot.
    bool whole = written == static_cast<ssize_t>(length);
    if (written >= 0 && !whole) {
        whole = true;
        auto done = static_cast<std::size_t>(written);
        for (const iovec &piece : pieces) {
            if (done >= piece.iov_len) {
                done -= piece.iov_len;
                continue;
            }
            if (!writeAll(fd.get(), static_cast<const char *>(piece.iov_base) + done, piece.iov_len - done)) {
                whole = false;
                break;
            }
            done = 0;
        }
    }
    if (whole) {
        failing.store(false);
        return;
    }
    const int why = errno;
    if (start >= 0) (void)!::ftruncate(fd.get(), start);
    if (!failing.exchange(true)) {
        // The reason built on the stack: a tick allocates nothing.
        const char *text = diagnostic::errorText(why);
        LineBuilder<160> reason;
        reason.text(text != nullptr ? text : "unknown error")
            .text(", stress events not stored until a write succeeds");
        diagnostic::note(writeCall, reason.view());
    }
}
