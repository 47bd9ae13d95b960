#include "TraceLight.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "ParseNumber.h"

TraceLight::TraceLight(const std::string &path, double samplesPerSecond) : rate(samplesPerSecond) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("trace " + path + ": " + std::strerror(errno));
    std::string line;
    unsigned lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string text = trimBlanks(line);
        if (text.empty() || text[0] == '#') continue;
        const std::optional<double> v = parseNumber(text);
        if (!v || *v < 0.0) {
            std::string why = "trace ";
            why += path;
            why += " line ";
            why += std::to_string(lineNo);
            why += ": '";
            why += text;
            why += "' is not a light level in lux";
            throw std::invalid_argument(why);
        }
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
