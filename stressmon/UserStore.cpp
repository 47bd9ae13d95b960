/*
 * Looks up and appends user records in a text file opened afresh by each call, so no contents are
 * kept between calls. A lookup scans from the top and stops at the first usable match, so an
 * earlier record wins over a later one of the same name. An append holds the timer's signal off
 * throughout and undoes a partial write. Neither checks the name against the naming rules; that is
 * left to the caller.
 */
#include "stressmon/UserStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "stressmon/LineReader.h"
#include "stressmon/SignalGuard.h"
#include "tickio/Diagnostic.h"
#include "tickio/FileDescriptor.h"
#include "tickio/TickOutput.h"

namespace {

const char *faultText(protocol::userName::Fault fault, const char *tooLong) {
    using Fault = protocol::userName::Fault;
    switch (fault) {
        case Fault::none:
            return nullptr;
        case Fault::empty:
            return "empty";
        case Fault::tooLong:
            return tooLong;
        case Fault::separator:
            return "holds '/', the record's separator";
        case Fault::controlCharacter:
            return "holds a control character";
        case Fault::otherCharacter:
            return "holds a character other than A-Z, a-z, 0-9, _ and -";
    }
    return nullptr;
}

}  // namespace

UserStore::UserStore(std::string path) : filePath(std::move(path)) {}

const char *UserStore::nameProblem(const std::string &name) {
    return faultText(protocol::userName::storedNameFault(name), "longer than 64 bytes");
}

const char *UserStore::newNameProblem(const std::string &name) {
    // The stored-name rule is asked first, so a name that breaks both rules gets its text.
    if (const char *problem = nameProblem(name)) return problem;
    return faultText(protocol::userName::newNameFault(name), "longer than 32 characters");
}

std::optional<UserValues> UserStore::lookup(const std::string &name,
                                            const std::function<void()> &onOtherRecord) const {
    // The reader notes a file that cannot be read, and bounds every line.
    LineReader in(filePath);
    std::string record;
    // Complete lines come first; once none is left, a last line without a line end still counts as
    // a record.
    while (in.tryLine(record) || in.takeUnfinishedLine(record)) {
        if (!protocol::UserRecord::isOf(record, name)) {
            onOtherRecord();
            continue;
        }
        // A damaged record does not end the search: a later one of the same name can still answer.
        if (auto values = protocol::UserRecord::valuesOf(record, name)) return values;
        diagnostic::note("read " + filePath,
                         "no three numbers in record \"" + shownLine(record) + "\", passed over");
    }
    return std::nullopt;
}

bool UserStore::append(const std::string &name, const UserValues &values) const {
    SignalGuard guard;
    // Read access is needed for the pread of the last byte below; O_NOFOLLOW makes the open fail
    // if the file name itself is a symbolic link.
    FileDescriptor fd(::open(filePath.c_str(),
                             O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW,
                             0644));
    if (!fd.valid()) {
        diagnostic::noteErrno("open " + filePath, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        diagnostic::note("open " + filePath, "not a regular file, record of " + name + " not stored");
        return false;
    }
    // Only this program appends, so the record starts where the file ends now.
    const off_t start = st.st_size;
    std::string text;
    // Presetting a line end means an empty file gets no blank first line.
    char last = '\n';
    if (start > 0 && ::pread(fd.get(), &last, 1, start - 1) != 1) last = '\n';
    if (last != '\n') text.push_back('\n');  // a last line without its line end stays a line of its own
    text += protocol::UserRecord::text(name, values);
    // With a 40-byte file lacking its last line end, the text starts with one; a failed write cuts
    // back to 40, removing that too.
    if (!writeAll(fd.get(), text.data(), text.size())) {
        // Saved first, since ftruncate may overwrite errno.
        const int why = errno;
        // Half a record would be glued to the next one: take it back.
        const bool cut = ::ftruncate(fd.get(), start) == 0;
        const char *reason = diagnostic::errorText(why);
        diagnostic::note("write " + filePath,
                         std::string(reason != nullptr ? reason : "unknown error") + ", record of " + name +
                             (cut ? " not stored" : " left unfinished (ftruncate failed)"));
        return false;
    }
    return true;
}
