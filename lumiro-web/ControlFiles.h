#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/UserRecord.h"
#include "textfile/LineFile.h"

// The files in stressmon's working folder, as the front-end sees them. The names are fixed
// (protocol/FileNames.h); nothing from a request ever becomes a path. stressmon follows the control files
// line by line as they grow and waits for each line end, so every write here appends whole lines in one
// write; "status.txt", read afresh at every poll, is replaced whole instead.
class ControlFiles {
public:
    using UserRecord = protocol::UserRecord;

    // Far above any folder of real users (100,000 records take 2 MB), so that a users.txt that
    // never ends (a link to /dev/zero) costs no more than this.
    static constexpr uint64_t maxUsersBytes = uint64_t{16} * 1024 * 1024;

    explicit ControlFiles(std::string folder);

    // Empties the five control files, so a fresh stressmon replays no old request, and makes
    // sure "users.txt" exists. False with the reason when a file cannot be written.
    bool emptyForFreshStart(std::string &problem) const;
    bool setStatus(int mode, std::string &problem) const;
    bool appendUserName(const std::string &name, std::string &problem) const;
    bool appendExit(int value, std::string &problem) const;
    bool appendSession(int value, std::string &problem) const;
    bool appendConfig(int value, std::string &problem) const;

    // The records of "users.txt" in file order, as stressmon parses them, read with the programs'
    // bounded reader; lines that are not records are passed over.
    std::vector<UserRecord> users() const;
    // Whether "users.txt" holds a record whose name field is exactly this name.
    bool hasRecord(const std::string &name) const;

    std::string path(const char *file) const { return folder + "/" + file; }
    const std::string &dir() const { return folder; }

private:
    bool appendLine(const char *file, const std::string &line, std::string &problem) const;

    std::string folder;
    mutable std::mutex usersMutex;
    std::unique_ptr<LineFile> usersReader;  // kept, so a lasting fault of the file is said once
};
