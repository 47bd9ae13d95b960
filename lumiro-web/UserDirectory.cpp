/*
 * Merges stress.users() and stress.events() by name in a std::map, which gives the name order, and
 * copies out one page. A throw from either read leaves the earlier list and its time as they were.
 */
#include "lumiro-web/UserDirectory.h"

#include <algorithm>
#include <map>

UserDirectory::Page UserDirectory::page(std::size_t offset, std::size_t limit) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!made || now - madeAt >= freshFor) {
        std::map<std::string, User> byName;
        for (const auto &r : stress.users()) {
            if (byName.count(r.name) != 0) continue;  // stressmon's lookups find the first
            User &u = byName[r.name];
            u.name = r.name;
            u.record = true;
            u.rest = r.values.rest;
            u.run = r.values.run;
            u.stress = r.values.stress;
        }
        for (const auto &e : stress.events()) {
            User &u = byName[e.name];
            u.name = e.name;
            u.events = e.count;
            u.first = e.first;
            u.last = e.last;
        }
        all.clear();
        all.reserve(byName.size());
        for (auto &entry : byName) all.push_back(std::move(entry.second));
        madeAt = now;
        made = true;
    }
    Page p;
    p.total = all.size();
    // An offset past the end becomes the total, so the subtraction below cannot wrap. With 300
    // users, offset 250 and limit 100, min(100, 500, 50) ends the page at 300.
    p.offset = std::min(offset, all.size());
    const std::size_t end = p.offset + std::min({limit, maxPage, all.size() - p.offset});
    p.users.assign(all.begin() + static_cast<std::ptrdiff_t>(p.offset),
                   all.begin() + static_cast<std::ptrdiff_t>(end));
    return p;
}
