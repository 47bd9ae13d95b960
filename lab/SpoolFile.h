#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tickio/FileDescriptor.h"

// A station's spool: the messages it keeps until the broker has them, by key, in one file that
// is only ever appended to. Each put is one record, written whole with one write(2) before the
// call returns, so a killed station finds on its next start everything it had taken; a removal
// is written with the next record (lost to a kill, it only sends a message twice). The live entries are also
// held in memory; the file is rewritten with them alone (or cut back, when none are left) once the removed
// ones outweigh them. A torn last record, from a machine that lost its power mid-write, is cut off when the
// file is opened.
class SpoolFile {
public:
    // Opens or makes the file (mode 0600) and reads what it holds. Throws std::runtime_error.
    explicit SpoolFile(std::string path);
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;
    ~SpoolFile();

    // Keeps the parts, one after the other, as key's data, in place of any it had.
    void put(const std::string &key, const std::vector<std::string_view> &parts);
    void remove(const std::string &key);
    void clear();
    bool get(const std::string &key, std::string &data) const;
    bool contains(const std::string &key) const;
    std::vector<std::string> keys() const;
    // The first entry whose key comes after `after` (the first of all after ""); false if none.
    bool next(const std::string &after, std::string &key, std::string &data) const;

    std::size_t size() const;
    const std::string &path() const { return filePath; }
    uint64_t fileBytes() const;
    // Bytes of a torn last record cut off at the opening.
    uint64_t tornBytes() const { return torn; }

private:
    void read();
    void append(char op, const std::string &key, const std::vector<std::string_view> &parts);
    void flush();
    void compactIfWorthIt();
    void rewrite();
    [[noreturn]] void fail(const std::string &call, int errnum) const;

    std::string filePath;
    FileDescriptor fd;
    std::map<std::string, std::string> live;
    std::string removals;    // records of removals not yet written
    uint64_t liveBytes = 0;  // the records of the live entries, as a rewrite would write them
    uint64_t size_ = 0;      // of the file
    uint64_t torn = 0;
    mutable std::mutex guard;  // the client's threads and the main loop both call in
};
