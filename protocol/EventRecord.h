#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// A stress event of "eventlog.txt", one every tick of a recording while the user's stress
// value is high:
//   NAME-----LEVEL-----DATE
// then an empty line. DATE is the C library's ctime text ("Wed Dec 23 21:30:29 2026").
struct EventRecord {
    static constexpr std::string_view separator = "-----";
    static constexpr std::size_t dateLength = 24;  // ctime's text without its line end

    std::string name;
    std::string level;  // its digits
    std::string date;

    // The record's pieces in the order they are written; together they are the whole record.
    // dateLine is ctime's text with its own line end. Nothing is copied (the pieces are views of
    // the arguments), so a tick may write them with one writev.
    static std::array<std::string_view, 6> pieces(std::string_view name, std::string_view level,
                                                  std::string_view dateLine) {
        return {name, separator, level, separator, dateLine, lineEnd};
    }

    // One line without its line end, split from its end, since a name may hold "-". None for
    // anything else (the empty line after each record among them).
    static std::optional<EventRecord> parse(std::string_view line) {
        if (line.size() < dateLength + 2 * separator.size() + 2) return std::nullopt;
        std::size_t end = line.size() - dateLength;
        if (line[end + 3] != ' ' || line[end + 7] != ' ' || line[end + 10] != ' ' || line[end + 13] != ':')
            return std::nullopt;
        if (!endsWith(line, end)) return std::nullopt;
        end -= separator.size();
        const std::size_t levelEnd = end;
        while (end > 0 && line[end - 1] >= '0' && line[end - 1] <= '9') --end;
        if (end == levelEnd || !endsWith(line, end)) return std::nullopt;
        const std::string_view level = line.substr(end, levelEnd - end);
        end -= separator.size();
        if (end == 0) return std::nullopt;
        return EventRecord{std::string(line.substr(0, end)), std::string(level),
                           std::string(line.substr(line.size() - dateLength))};
    }

private:
    static constexpr std::string_view lineEnd = "\n";

    // Whether the separator ends line's first `end` characters.
    static bool endsWith(std::string_view line, std::size_t end) {
        return end >= separator.size() && line.substr(end - separator.size(), separator.size()) == separator;
    }
};

}  // namespace protocol
