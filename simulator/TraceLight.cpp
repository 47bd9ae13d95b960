#include "simulator/TraceLight.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "cli/ParseNumber.h"

namespace {

// Bounds far past any recording (a day at 125 samples a second is 10.8 million), so that a
// trace that never ends its line (/dev/zero) or never ends at all is refused, not buffered.
constexpr std::size_t lineCap = 4096;
constexpr std::size_t sampleCap = 50000000;
constexpr double mostLux = 1e6;

// The next line of in, without its line end, into line; false at the end. A line over the cap
// is left cut at it (longer is then true).
bool boundedLine(std::istream &in, std::string &line, bool &longer) {
    line.clear();
    longer = false;
    char c = 0;
    bool any = false;
    while (in.get(c)) {
        any = true;
        if (c == '\n') return true;
        if (line.size() == lineCap) {
            longer = true;
            return true;
        }
        line.push_back(c);
    }
    return any;
}

}  // namespace

TraceLight::TraceLight(const std::string &path, double samplesPerSecond) : rate(samplesPerSecond) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("trace " + path + ": " + std::strerror(errno));
    std::string line;
    bool longer = false;
    unsigned long lineNo = 0;
    while (boundedLine(in, line, longer)) {
        ++lineNo;
        const std::string at = "trace " + path + " line " + std::to_string(lineNo);
        if (longer)
            throw std::invalid_argument(at + ": longer than " + std::to_string(lineCap) + " characters");
        const std::string text = trimBlanks(line);
        if (text.empty() || text[0] == '#') continue;
        const std::optional<double> v = parseNumber(text);
        if (!v || *v < 0.0 || *v > mostLux) {
            std::string why = at;
            why += ": '";
            why += text.size() > 40 ? text.substr(0, 40) + "..." : text;
            why += "' is not a light level in lux (0 to 1000000)";
            throw std::invalid_argument(why);
        }
        if (values.size() == sampleCap)
            throw std::invalid_argument("trace " + path + ": more than " + std::to_string(sampleCap) +
                                        " light levels");
        values.push_back(*v);
    }
    if (in.bad()) throw std::invalid_argument("trace " + path + ": read error");
    if (values.empty()) throw std::invalid_argument("trace " + path + ": no light levels");
}

double TraceLight::lux(double seconds) const {
    // Runs in a tick: arithmetic only.
    const double position = std::floor(seconds * rate);
    const auto n = static_cast<unsigned long long>(values.size());
    const auto index = position <= 0.0 ? 0ULL : static_cast<unsigned long long>(position) % n;
    return values[static_cast<size_t>(index)];
}
