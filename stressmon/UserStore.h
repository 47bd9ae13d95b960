#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// A user's stored values: rest, run and stress.
struct UserValues {
    int rest = 0;
    int run = 0;
    int stress = 0;

    bool operator==(const UserValues &o) const {
        return rest == o.rest && run == o.run && stress == o.stress;
    }
};

// "users.txt": one record a line, name/rest/run/stress, values in plain decimal. The file
// is opened anew for every lookup and every new record.
class UserStore {
public:
    // A name must fit a record that reads back as it was written: one line, no '/', and short
    // enough that a record is always written by one small write.
    static constexpr std::size_t nameCap = 64;

    explicit UserStore(std::string path);

    // Why a name can have no record ("empty", ...), or nullptr when it can.
    static const char *nameProblem(const std::string &name);

    // The values of the first record whose name field is exactly `name`. Every record of
    // another user is announced through onOtherRecord; a record of this user whose values do
    // not read as three numbers is passed over with a note on standard error. None when the
    // file ends (or does not exist) without a match; a file that cannot be read is noted.
    std::optional<UserValues> lookup(const std::string &name,
                                     const std::function<void()> &onOtherRecord) const;

    // Appends the record of `name` on a line of its own, creating the file when it is not
    // there yet. The record is written whole or not at all: a write that fails part way (a
    // full disc) is cut back off. Returns false when it could not be written (noted on
    // standard error).
    bool append(const std::string &name, const UserValues &values) const;

    const std::string &path() const { return filePath; }

private:
    std::string filePath;
};
