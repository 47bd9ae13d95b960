#pragma once

#include <cstdint>
#include <map>
#include <string>

// The receiver's side of "exactly once": each station's messages carry rising sequence
// numbers, and QoS 1 may deliver one twice (a resend after a lost acknowledgement), so a
// number at or below the last one taken is a duplicate. A jump shows messages that never came.
class SequenceFilter {
public:
    enum class Verdict { next, afterGap, duplicate };

    struct Counts {
        uint64_t last = 0;
        uint64_t taken = 0;
        uint64_t duplicates = 0;
        uint64_t missing = 0;  // numbers jumped over
    };

    Verdict take(const std::string &station, uint64_t seq);
    Counts counts(const std::string &station) const {
        const auto it = byStation.find(station);
        return it == byStation.end() ? Counts{} : it->second;
    }

private:
    std::map<std::string, Counts> byStation;
};
