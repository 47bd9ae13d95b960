#include "pulsemeter/EarlierBeats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pulsemeter/BeatReport.h"
#include "tickio/Diagnostic.h"
#include "tickio/FileDescriptor.h"

namespace {

// Enough names for runs started within one second of each other's last change.
constexpr int maxChoices = 100;

// True when the file holds no beats: nothing at all, or the header a run writes before its first beat.
bool holdsNoBeats(const std::string &path, const struct stat &st) {
    if (st.st_size == 0) return true;
    const std::string header = std::string(BeatReport::csvHeader) + "\n";
    if (static_cast<std::size_t>(st.st_size) != header.size()) return false;
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return false;
    char text[64];
    const ssize_t n = ::read(fd.get(), text, sizeof text);
    return n == static_cast<ssize_t>(header.size()) &&
           header.compare(0, header.size(), text, header.size()) == 0;
}

// Renames from to to unless to exists. Where the file system cannot rename that way, a second
// link and the old name's removal do the same.
int renameWithoutReplacing(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) return errno;
    return 0;
}

}  // namespace

std::string EarlierBeats::keptName(const std::string &path, std::time_t changed, int choice) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::tm local{};
    localtime_r(&changed, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = folder + "beats-" + stamp;
    if (choice > 1) name += "-" + std::to_string(choice);
    return name + ".csv";
}

bool EarlierBeats::keep(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || holdsNoBeats(path, st)) return true;
    int problem = EEXIST;
    for (int choice = 1; choice <= maxChoices && problem == EEXIST; ++choice) {
        const std::string kept = keptName(path, st.st_mtime, choice);
        problem = renameWithoutReplacing(path, kept);
        if (problem == 0) {
            const std::size_t slash = kept.rfind('/');
            diagnostic::note(path, "the earlier run's beats kept as " +
                                       (slash == std::string::npos ? kept : kept.substr(slash + 1)));
            return true;
        }
        if (problem != EEXIST) {
            std::string call = "keep ";
            call += path;
            call += " as ";
            call += kept;
            diagnostic::noteErrno(call, problem);
        }
    }
    if (problem == EEXIST) diagnostic::note("keep " + path, "every name for it is taken");
    return false;
}
