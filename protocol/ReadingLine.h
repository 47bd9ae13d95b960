#pragma once

#include <cstdint>
#include <string_view>

#include "tickio/LineBuilder.h"

namespace protocol {

// stressmon's filtered reading, a line every tick of a session or configuration phase:
//   ALS   WHITE
// two counts (0..65535) and three blanks.
struct ReadingLine {
    static constexpr std::string_view gap = "   ";
    static constexpr std::size_t maxDigits = 5;

    // The whole line, its line end included; built in place, so a tick may use it.
    using Line = LineBuilder<16>;
    static Line format(uint16_t als, uint16_t white) {
        Line line;
        line.number(als).text(gap).number(white).end();
        return line;
    }

    // The two counts of a line without its line end; false for any other line.
    static bool parse(std::string_view line, unsigned &als, unsigned &white) {
        const std::size_t at = line.find(gap);
        if (at == 0 || at == std::string_view::npos || at > maxDigits) return false;
        const std::string_view second = line.substr(at + gap.size());
        if (second.empty() || second.size() > maxDigits) return false;
        return digits(line.substr(0, at), als) && digits(second, white);
    }

private:
    static bool digits(std::string_view text, unsigned &value) {
        unsigned v = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        value = v;
        return true;
    }
};

}  // namespace protocol
