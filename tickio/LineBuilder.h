#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <system_error>
#include <type_traits>

// One output line of at most Capacity characters, the line end included, built in place with
// std::to_chars: no allocation, no lock, no locale, so a tick may build its lines with it
// (async-signal-safe, unlike snprintf). A piece that does not fit is left out and the line is
// marked cut; the line end always fits.
template <std::size_t Capacity>
class LineBuilder {
    static_assert(Capacity >= 2, "room for a character and the line end");

public:
    LineBuilder &text(std::string_view piece) {
        if (piece.size() > room()) {
            cut = true;
            return *this;
        }
        std::memcpy(buffer + length, piece.data(), piece.size());
        length += piece.size();
        return *this;
    }

    // Decimal digits, with a leading '-' when negative.
    template <class Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    LineBuilder &number(Integer value) {
        return put(std::to_chars(buffer + length, buffer + length + room(), value));
    }

    // As printf's %g: six significant digits, trailing zeros dropped, the exponent form
    // ("1e+06") below 1e-4 and from 1e6 on.
    LineBuilder &general(double value) {
        return put(
            std::to_chars(buffer + length, buffer + length + room(), value, std::chars_format::general, 6));
    }

    // The line end; nothing is added after it.
    LineBuilder &end() {
        if (!ended) buffer[length++] = '\n';
        ended = true;
        return *this;
    }

    const char *data() const { return buffer; }
    std::size_t size() const { return length; }
    std::string_view view() const { return {buffer, length}; }
    bool wasCut() const { return cut; }

private:
    // What the pieces may still take: the line end's place is kept back.
    std::size_t room() const { return ended ? 0 : Capacity - 1 - length; }

    LineBuilder &put(std::to_chars_result result) {
        if (result.ec == std::errc()) {
            length = static_cast<std::size_t>(result.ptr - buffer);
        } else {
            cut = true;
        }
        return *this;
    }

    char buffer[Capacity]{};
    std::size_t length = 0;
    bool ended = false;
    bool cut = false;
};
