#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lumiro-web/StressProtocol.h"

// The users the page lists: every record of "users.txt" with its stress events, and names
// with events but no record, in name order, a page at a time. A folder may hold a hundred
// thousand users, so the list is made at most once in a while for every page and stream that
// asks, and only a page of it is ever turned into an answer.
class UserDirectory {
public:
    struct User {
        std::string name;
        bool record = false;
        int rest = 0, run = 0, stress = 0;
        uint64_t events = 0;
        std::string first, last;
    };
    struct Page {
        std::vector<User> users;
        std::size_t offset = 0, total = 0;
    };

    static constexpr std::size_t pageSize = 100;  // a page, and what a live stream sends
    static constexpr std::size_t maxPage = 500;
    static constexpr std::chrono::milliseconds freshFor{400};  // twice a second, as the streams ask

    explicit UserDirectory(StressProtocol &stress) : stress(stress) {}

    // Users offset to offset + limit (at most maxPage) of the list in name order.
    Page page(std::size_t offset, std::size_t limit = pageSize);

private:
    StressProtocol &stress;
    std::mutex mutex;
    std::vector<User> all;
    std::chrono::steady_clock::time_point madeAt;
    bool made = false;
};
