#include "stressmon/UserStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "stressmon/ControlValue.h"
#include "stressmon/LineReader.h"
#include "stressmon/SignalGuard.h"
#include "tickio/Diagnostic.h"
#include "tickio/FileDescriptor.h"
#include "tickio/TickOutput.h"

namespace {

// The three values after "name/", each read between the "/" separators, so a value of any
// width reads back as it was written.
std::optional<UserValues> parseValues(std::string_view fields) {
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const std::size_t slash = fields.find('/');
        const std::string_view field = fields.substr(0, slash);
        const ControlValue value = parseControlValue(field);
        if (!value.ok()) return std::nullopt;
        values[i] = value.value;
        if (i < 2) {
            if (slash == std::string_view::npos) return std::nullopt;
            fields.remove_prefix(slash + 1);
        }
    }
    return UserValues{values[0], values[1], values[2]};
}

}  // namespace

UserStore::UserStore(std::string path) : filePath(std::move(path)) {}

const char *UserStore::nameProblem(const std::string &name) {
    if (name.empty()) return "empty";
    if (name.size() > nameCap) return "longer than 64 bytes";
    if (name.find('/') != std::string::npos) return "holds '/', the record's separator";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
    return nullptr;
}

std::optional<UserValues> UserStore::lookup(const std::string &name,
                                            const std::function<void()> &onOtherRecord) const {
    // The reader notes a file that cannot be read, and bounds every line.
    LineReader in(filePath);
    std::string record;
    while (in.tryLine(record) || in.takeUnfinishedLine(record)) {
        // The name field must be the whole name: "alex/..." is not a record of "al".
        const bool mine = record.size() > name.size() && record.compare(0, name.size(), name) == 0 &&
                          record[name.size()] == '/';
        if (!mine) {
            onOtherRecord();
            continue;
        }
        if (auto values = parseValues(std::string_view(record).substr(name.size() + 1))) return values;
        diagnostic::note("read " + filePath,
                         "no three numbers in record \"" + shownLine(record) + "\", passed over");
    }
    return std::nullopt;
}

bool UserStore::append(const std::string &name, const UserValues &values) const {
    SignalGuard guard;
    FileDescriptor fd(
        ::open(filePath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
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
    char last = '\n';
    if (start > 0 && ::pread(fd.get(), &last, 1, start - 1) != 1) last = '\n';
    if (last != '\n') text.push_back('\n');  // a last line without its line end stays a line of its own
    text += name + '/' + std::to_string(values.rest) + '/' + std::to_string(values.run) + '/' +
            std::to_string(values.stress) + '\n';
    if (!writeAll(fd.get(), text.data(), text.size())) {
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
