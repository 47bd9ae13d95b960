#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "protocol/UserName.h"
#include "protocol/UserRecord.h"

using UserValues = protocol::UserValues;

// "users.txt": one protocol::UserRecord a line. The file is opened anew for every lookup and
// every new record.
class UserStore {
public:
    // A name must fit a record that reads back as it was written: one line, no '/', and short
    // enough that a record is always written by one small write.
    static constexpr std::size_t nameCap = protocol::userName::maxStoredLength;

    explicit UserStore(std::string path);

    // Why a name can have no record ("empty", ...), or nullptr when it can: the rule a stored
    // name meets, which a session's lookup asks.
    static const char *nameProblem(const std::string &name);
    // Why a new user cannot have this name, or nullptr: the stricter rule of a configuration.
    static const char *newNameProblem(const std::string &name);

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
