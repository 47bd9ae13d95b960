// lumiro-web's summary of eventlog.txt on any bytes, arriving in two parts as a growing log
// does: no more events than lines, each user's first and last a whole date, and the JSON of
// the summary can always be made.
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/FuzzFile.h"
#include "lumiro-web/EventSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string &path = fuzzFile("eventlog.txt");
    const std::size_t firstPart = size == 0 ? 0 : data[0] % (size + 1);
    writeFuzzFile(path, data, firstPart);
    EventSummary summary(path);
    (void)summary.update();
    std::FILE *f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) __builtin_trap();
    if (size > firstPart) std::fwrite(data + firstPart, 1, size - firstPart, f);
    std::fclose(f);
    std::size_t lineEnds = 0;
    for (std::size_t i = 0; i < size; ++i) lineEnds += data[i] == '\n';
    uint64_t events = 0;
    nlohmann::json users = nlohmann::json::array();
    for (const auto &u : summary.update()) {
        FUZZ_EXPECT(u.count > 0 && !u.name.empty());
        FUZZ_EXPECT(u.first.size() == 24 && u.last.size() == 24);
        events += u.count;
        users.push_back({{"name", u.name}, {"first", u.first}, {"last", u.last}});
    }
    FUZZ_EXPECT(events <= lineEnds);
    (void)users.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
