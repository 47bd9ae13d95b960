#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The stress events of "eventlog.txt" (protocol::EventRecord), per user: how many, the first and the last.
// The log grows by a record at every tick of a recording (200 a second), so it is read on from where the last
// look ended; a log that shrank is read again from its start.
class EventSummary {
public:
    struct UserEvents {
        std::string name;
        uint64_t count = 0;
        std::string first, last;  // the records' date texts
    };

    explicit EventSummary(std::string path);

    // Reads what the log gained and returns the summary, by name.
    std::vector<UserEvents> update();

private:
    std::string path;
    uint64_t offset = 0;
    std::string pending;  // a record read without its line end yet
    std::map<std::string, UserEvents> byName;
};
