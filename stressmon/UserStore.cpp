#include "UserStore.h"

#include <cerrno>
#include <fstream>
#include <string_view>

#include "ControlValue.h"
#include "Diagnostic.h"
#include "SignalGuard.h"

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

std::optional<UserValues> UserStore::lookup(const std::string &name,
                                            const std::function<void()> &onOtherRecord) const {
    SignalGuard guard;
    std::ifstream in(filePath);
    std::string record;
    while (std::getline(in, record)) {
        // The name field must be the whole name: "alex/..." is not a record of "al".
        const bool mine = record.size() > name.size() && record.compare(0, name.size(), name) == 0 &&
                          record[name.size()] == '/';
        if (!mine) {
            onOtherRecord();
            continue;
        }
        if (auto values = parseValues(std::string_view(record).substr(name.size() + 1))) return values;
        diagnostic::note("read " + filePath, "no three numbers in record \"" + record + "\", passed over");
    }
    return std::nullopt;
}

bool UserStore::append(const std::string &name, const UserValues &values) const {
    SignalGuard guard;
    std::ofstream out(filePath, std::ios::app);
    if (!out) {
        const int error = errno;
        diagnostic::noteErrno("open " + filePath, error);
        return false;
    }
    out << name << '/' << values.rest << '/' << values.run << '/' << values.stress << '\n';
    out.flush();
    if (!out) {
        const int error = errno;
        diagnostic::noteErrno("write " + filePath, error);
        return false;
    }
    return true;
}
