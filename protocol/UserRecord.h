#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/ControlValue.h"

namespace protocol {

// A user's stored values: rest, run and stress.
struct UserValues {
    int rest = 0;
    int run = 0;
    int stress = 0;

    bool operator==(const UserValues &o) const {
        return rest == o.rest && run == o.run && stress == o.stress;
    }
};

// A line of "users.txt": name/rest/run/stress, values in plain decimal. Each value is read
// between the "/" separators as a control value (its leading number, the rest passed over),
// so a value of any width reads back as it was written.
struct UserRecord {
    static constexpr char separator = '/';

    std::string name;
    UserValues values;

    // The record's line, its line end included.
    static std::string text(std::string_view name, const UserValues &v) {
        std::string line(name);
        for (const int value : {v.rest, v.run, v.stress})
            line.append(1, separator).append(std::to_string(value));
        line.push_back('\n');
        return line;
    }

    // Whether the line is a record of `name`: its name field is exactly the name ("alex/..." is
    // not a record of "al"), whether or not its values read.
    static bool isOf(std::string_view line, std::string_view name) {
        return line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
               line[name.size()] == separator;
    }

    // The values of a record of `name` (isOf holds); none when they do not read as three numbers.
    static std::optional<UserValues> valuesOf(std::string_view line, std::string_view name) {
        std::string_view fields = line.substr(name.size() + 1);
        int values[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            const std::size_t slash = fields.find(separator);
            const ControlValue value = parseControlValue(fields.substr(0, slash));
            if (!value.ok()) return std::nullopt;
            values[i] = value.value;
            if (i < 2) {
                if (slash == std::string_view::npos) return std::nullopt;
                fields.remove_prefix(slash + 1);
            }
        }
        return UserValues{values[0], values[1], values[2]};
    }

    // A whole line without its line end; none for a line that is no record.
    static std::optional<UserRecord> parse(std::string_view line) {
        const std::size_t slash = line.find(separator);
        if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
        const std::string_view name = line.substr(0, slash);
        const auto values = valuesOf(line, name);
        if (!values) return std::nullopt;
        return UserRecord{std::string(name), *values};
    }
};

}  // namespace protocol
