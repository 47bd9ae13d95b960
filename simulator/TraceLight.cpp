#include "TraceLight.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

TraceLight::TraceLight(const std::string &path, double samplesPerSecond) : rate(samplesPerSecond) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("trace " + path + ": " + std::strerror(errno));
    std::string line;
    unsigned lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto last = line.find_last_not_of(" \t\r");
        const std::string text = line.substr(first, last - first + 1);
        errno = 0;
        char *end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (*end != '\0' || errno == ERANGE || !std::isfinite(v) || v < 0.0) {
            std::string why = "trace ";
            why += path;
            why += " line ";
            why += std::to_string(lineNo);
            why += ": '";
            why += text;
            why += "' is not a light level in lux";
            throw std::invalid_argument(why);
        }
        values.push_back(v);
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
