/*
 * Turns the text of LUMIRO_SIM into a SimSettings, or throws std::invalid_argument with a message
 * that quotes the setting refused. The text is cut at commas and each piece at its first equals
 * sign; the key is then looked up in a table whose entry converts the value, checks its range and
 * stores it. Rules between keys are checked after the last setting, so the order in which settings
 * are written does not matter. SimBus::setup catches the exception and ends the process with its
 * message.
 */
#include "simulator/SimSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "cli/ParseNumber.h"

namespace {

constexpr const char *expected = "expected key=value settings joined by ','";

// One setting as written ("lux=500") and its value ("500"), blanks trimmed.
struct Item {
    // Both members are references, so the strings must outlive the Item; parse() keeps them alive
    // for the whole loop pass that reads them.
    const std::string &setting;
    const std::string &value;
};

[[noreturn]] void reject(const Item &item, const std::string &why) {
    throw std::invalid_argument("'" + item.setting + "': " + why);
}

// The readers: each reads a value and checks it, naming the setting when it refuses.
double number(const Item &item) {
    const std::optional<double> v = parseNumber(item.value);
    if (!v) reject(item, "not a number");
    return *v;
}

// Every number has an upper bound too, far past any real use: beyond it the chip's arithmetic
// would overflow its conversions.
double atMost(const Item &item, double v, double highest) {
    // The cast prints the limit without decimals, as 600 rather than 600.000000; it suits whole
    // limits only.
    if (v > highest) reject(item, "must be at most " + std::to_string(static_cast<long long>(highest)));
    return v;
}

double nonNegative(const Item &item, double highest) {
    const double v = number(item);
    if (v < 0.0) reject(item, "must not be negative");
    return atMost(item, v, highest);
}

double positive(const Item &item, double highest) {
    const double v = number(item);
    if (v <= 0.0) reject(item, "must be above 0");
    return atMost(item, v, highest);
}

// "2.5s": seconds since set-up; "400": bus transfers.
SimSettings::FaultSpan faultSpan(const Item &item) {
    constexpr double mostSeconds = 1e6;
    constexpr double mostTransfers = 1e15;
    const std::string &text = item.value;
    SimSettings::FaultSpan span;
    // back() needs a non-empty value, which parse() guarantees by refusing empty ones before any
    // reader runs. "2.5s" loses its last letter and gives amount 2.5 with inSeconds set; "400"
    // goes on to the count below.
    if (text.back() == 's') {
        const std::optional<double> v = parseNumber(text.substr(0, text.size() - 1));
        if (!v || *v < 0.0 || *v > mostSeconds)
            reject(item, "seconds (\"2.5s\") from 0 to 1000000, or a count of transfers");
        span.amount = *v;
        span.inSeconds = true;
        return span;
    }
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would otherwise refuse
    // a good value.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the result, hence the separate test for it. Counts
    // up to the limit of 1e15 lie below 2^53, so the double holds them exactly.
    if (*end != '\0' || errno == ERANGE || text[0] == '-' || static_cast<double>(v) > mostTransfers)
        reject(item, "seconds (\"2.5s\") from 0 to 1000000, or a count of transfers");
    span.amount = static_cast<double>(v);
    return span;
}

// A number within [lowest, highest]; range is how the refusal says it ("0 to 1").
double between(const Item &item, double lowest, double highest, const char *range) {
    const double v = number(item);
    // Both ends are allowed. The range text is not derived from the bounds, so a changed bound
    // needs its text changed too.
    if (v < lowest || v > highest) reject(item, std::string("must lie from ") + range);
    return v;
}

uint64_t wholeNumber(const Item &item) {
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(item.value.c_str(), &end, 10);
    // The end pointer must reach the end of the text: "12x" stops at the x and "abc" at its start,
    // so both are refused, as is "1.5".
    if (*end != '\0' || errno == ERANGE || item.value[0] == '-') reject(item, "not a whole number");
    return v;
}

// The items of text between separators, blanks trimmed; empty ones too: "a,,b," has four.
std::vector<std::string> splitTrimmed(const std::string &text, char separator) {
    std::vector<std::string> items;
    std::string::size_type pos = 0;
    // With <= rather than <, a separator at the very end still yields its empty last item, and an
    // empty text yields one empty item. A trailing comma is therefore refused by parse() instead
    // of being overlooked.
    while (pos <= text.size()) {
        auto end = text.find(separator, pos);
        if (end == std::string::npos) end = text.size();
        items.push_back(trimBlanks(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return items;
}

void readFaults(SimSettings &s, const Item &item) {
    // "read+write" sets two flags. An empty part, as in "read+", matches no fault name and is
    // refused.
    for (const std::string &fault : splitTrimmed(item.value, '+')) {
        if (fault == "setup")
            s.failSetup = true;
        else if (fault == "read")
            s.failRead = true;
        else if (fault == "write")
            s.failWrite = true;
        else
            reject(item, "faults are setup, read, write, joined by +");
    }
}

// Every key LUMIRO_SIM knows, with what reads and checks its value: a new key is one line here.
struct Key {
    const char *name;
    void (*read)(SimSettings &, const Item &);
};
constexpr Key keys[] = {
    {"lux", [](SimSettings &s, const Item &i) { s.lux = nonNegative(i, 1e6); }},
    {"bpm", [](SimSettings &s, const Item &i) { s.bpm = positive(i, 600); }},
    {"depth", [](SimSettings &s, const Item &i) { s.depth = between(i, 0.0, 1.0, "0 to 1"); }},
    {"white", [](SimSettings &s, const Item &i) { s.white = nonNegative(i, 100); }},
    {"noise", [](SimSettings &s, const Item &i) { s.noise = nonNegative(i, 65535); }},
    {"seed", [](SimSettings &s, const Item &i) { s.seed = wholeNumber(i); }},
    {"trace", [](SimSettings &s, const Item &i) { s.trace = i.value; }},
    {"rate", [](SimSettings &s, const Item &i) { s.rate = positive(i, 1e6); }},
    {"fail", readFaults},
    {"failafter", [](SimSettings &s, const Item &i) { s.failAfter = faultSpan(i); }},
    {"failfor",
     [](SimSettings &s, const Item &i) {
         s.failFor = faultSpan(i);
         // Marks the end as given apart from its length, so failfor=0 still counts as a limit:
         // SimBus then fails no transfer at all.
         s.failEnds = true;
     }},
    {"clock", [](SimSettings &s, const Item &i) { s.clock = between(i, 0.5, 2.0, "0.5 to 2"); }},
    {"wander", [](SimSettings &s, const Item &i) { s.wander = between(i, 0.0, 0.1, "0 to 0.1"); }},
    // Standard-mode 100 kHz to Fast-mode Plus 1 MHz, with room below for a slowed bus.
    {"hrv", [](SimSettings &s, const Item &i) { s.hrv = between(i, 0.0, 300.0, "0 to 300 (ms)"); }},
    {"stressat", [](SimSettings &s, const Item &i) { s.stressAt = nonNegative(i, 1e6); }},
    {"stressfor", [](SimSettings &s, const Item &i) { s.stressFor = positive(i, 1e6); }},
    {"bus",
     [](SimSettings &s, const Item &i) { s.bus = between(i, 1000.0, 1000000.0, "1000 to 1000000 (Hz)"); }},
};
constexpr unsigned keyCount = sizeof keys / sizeof keys[0];
// A key's position in the table is its bit in the mask, and shifting a 32-bit value by 32 or more
// is undefined.
static_assert(keyCount <= 32, "parse() marks the keys seen in one 32-bit mask");

std::string keyList() {
    std::string list;
    for (const Key &key : keys) list += (list.empty() ? "" : ", ") + std::string(key.name);
    return list;
}

}  // namespace

SimSettings SimSettings::parse(const std::string &text) {
    SimSettings s;
    const std::string all = trimBlanks(text);
    // Without any equals sign, an empty text or a plain switch such as "1" gives the defaults,
    // while "lux" and "lux500" are refused.
    if (all.find('=') == std::string::npos) {
        // A bare key is a setting that lost its value, and a key or separator beside a value is
        // a mistyped setting; running on the defaults would hide either.
        const Item whole{all, all};
        for (const Key &key : keys) {
            if (all == key.name) reject(whole, "missing value");
            if (all.compare(0, std::strlen(key.name), key.name) == 0) reject(whole, expected);
        }
        if (all.find_first_of(", \t:") != std::string::npos) reject(whole, expected);
        return s;
    }

    uint32_t seen = 0;
    for (const std::string &setting : splitTrimmed(all, ',')) {
        // Only the first equals sign splits, so a trace path may contain others; it cannot contain
        // a comma, which has already ended the setting.
        const auto eq = setting.find('=');
        if (eq == std::string::npos) reject(Item{setting, setting}, expected);
        const std::string key = trimBlanks(setting.substr(0, eq));
        const std::string value = trimBlanks(setting.substr(eq + 1));
        const Item item{setting, value};
        if (value.empty()) reject(item, "missing value");

        unsigned index = 0;
        while (index < keyCount && key != keys[index].name) ++index;
        if (index == keyCount) reject(item, "unknown key (keys: " + keyList() + ")");
        // lux is bit 0 and bpm bit 1, so after "lux=500,bpm=60" the mask is 3 and a second bpm is
        // refused rather than replacing the first.
        if (seen & (1u << index)) reject(item, "given twice");
        seen |= 1u << index;
        keys[index].read(s, item);
    }
    // A negative stressAt stands for "not given"; its reader refuses negative values, so no
    // written setting can be mistaken for that.
    if (s.stressAt >= 0.0 && !s.trace.empty())
        throw std::invalid_argument("'stressat' changes the synthetic fingertip, and a trace replaces it");
    if (s.stressFor > 0.0 && s.stressAt < 0.0)
        throw std::invalid_argument("'stressfor' times the stress of 'stressat', and none is given");
    // A failafter of 0 transfers does not count as timing and passes without a read or write
    // fault, whereas "0s" does count.
    const bool timed = s.failEnds || s.failAfter.inSeconds || s.failAfter.amount > 0.0;
    if (timed && !s.failRead && !s.failWrite)
        throw std::invalid_argument(
            "'failafter' and 'failfor' time the faults of fail=read or fail=write, "
            "and none is given");
    return s;
}
