#include "SimSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "ParseNumber.h"

namespace {

// In the order of the switch in parse().
constexpr const char *keys[] = {"lux", "bpm", "depth", "white", "noise", "seed", "trace", "rate", "fail"};
constexpr unsigned keyCount = sizeof keys / sizeof keys[0];
constexpr const char *keyList = "lux, bpm, depth, white, noise, seed, trace, rate, fail";
constexpr const char *expected = "expected key=value settings joined by ','";

[[noreturn]] void reject(const std::string &setting, const std::string &why) {
    throw std::invalid_argument("'" + setting + "': " + why);
}

double number(const std::string &setting, const std::string &value) {
    const std::optional<double> v = parseNumber(value);
    if (!v) reject(setting, "not a number");
    return *v;
}

double nonNegative(const std::string &setting, const std::string &value) {
    const double v = number(setting, value);
    if (v < 0.0) reject(setting, "must not be negative");
    return v;
}

double positive(const std::string &setting, const std::string &value) {
    const double v = number(setting, value);
    if (v <= 0.0) reject(setting, "must be above 0");
    return v;
}

// The items of text between separators, blanks trimmed; empty ones too: "a,,b," has four.
std::vector<std::string> splitTrimmed(const std::string &text, char separator) {
    std::vector<std::string> items;
    std::string::size_type pos = 0;
    while (pos <= text.size()) {
        auto end = text.find(separator, pos);
        if (end == std::string::npos) end = text.size();
        items.push_back(trimBlanks(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return items;
}

}  // namespace

SimSettings SimSettings::parse(const std::string &text) {
    SimSettings s;
    const std::string all = trimBlanks(text);
    if (all.find('=') == std::string::npos) {
        // A bare key is a setting that lost its value, and a key or separator beside a value is
        // a mistyped setting; running on the defaults would hide either.
        for (const char *key : keys) {
            if (all == key) reject(all, "missing value");
            if (all.compare(0, std::strlen(key), key) == 0) reject(all, expected);
        }
        if (all.find_first_of(", \t:") != std::string::npos) reject(all, expected);
        return s;
    }

    unsigned seen = 0;
    for (const std::string &setting : splitTrimmed(all, ',')) {
        const auto eq = setting.find('=');
        if (eq == std::string::npos) reject(setting, expected);
        const std::string key = trimBlanks(setting.substr(0, eq));
        const std::string value = trimBlanks(setting.substr(eq + 1));
        if (value.empty()) reject(setting, "missing value");

        unsigned index = 0;
        while (index < keyCount && key != keys[index]) ++index;
        if (index == keyCount) reject(setting, std::string("unknown key (keys: ") + keyList + ")");
        if (seen & (1u << index)) reject(setting, "given twice");
        seen |= 1u << index;

        switch (index) {
            case 0:
                s.lux = nonNegative(setting, value);
                break;
            case 1:
                s.bpm = positive(setting, value);
                break;
            case 2:
                s.depth = number(setting, value);
                if (s.depth < 0.0 || s.depth > 1.0) reject(setting, "must lie from 0 to 1");
                break;
            case 3:
                s.white = nonNegative(setting, value);
                break;
            case 4:
                s.noise = nonNegative(setting, value);
                break;
            case 5: {
                errno = 0;
                char *end = nullptr;
                const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
                if (*end != '\0' || errno == ERANGE || value[0] == '-') reject(setting, "not a whole number");
                s.seed = v;
                break;
            }
            case 6:
                s.trace = value;
                break;
            case 7:
                s.rate = positive(setting, value);
                break;
            case 8:
                for (const std::string &fault : splitTrimmed(value, '+')) {
                    if (fault == "setup")
                        s.failSetup = true;
                    else if (fault == "read")
                        s.failRead = true;
                    else if (fault == "write")
                        s.failWrite = true;
                    else
                        reject(setting, "faults are setup, read, write, joined by +");
                }
                break;
        }
    }
    return s;
}
