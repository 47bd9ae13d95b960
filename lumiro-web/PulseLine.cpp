#include "lumiro-web/PulseLine.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

bool number(const std::string &word, double &value) {
    if (word.empty()) return false;
    char *end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && std::isfinite(value);
}

// Each key appears among the words with a number after it; other words are passed over, so
// fields added to a line (at its end or between) do not hide the ones read here.
bool keyed(const std::vector<std::string> &w,
           std::initializer_list<std::pair<const char *, double *>> fields) {
    for (const auto &f : fields) {
        bool found = false;
        for (std::size_t i = 0; i + 1 < w.size() && !found; ++i) {
            found = w[i] == f.first && number(w[i + 1], *f.second);
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

PulseLine PulseLine::parse(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    PulseLine p;
    if (w.size() >= 2 && w[0] == "no" && w[1] == "finger") {
        p.kind = Kind::noFinger;
    } else if (w.size() >= 2 && w[0] == "no" && w[1] == "pulse") {
        p.kind = Kind::noPulse;
    } else if (w.size() >= 3 && w[0] == "sample" && number(w[1], p.timeS) && number(w[2], p.count)) {
        p.kind = Kind::sample;
    } else if (w.size() >= 2 && w[0] == "beat" && number(w[1], p.timeS) &&
               keyed({w.begin() + 2, w.end()}, {{"ibi", &p.ibiMs}, {"bpm", &p.bpm}})) {
        p.kind = Kind::beat;
    } else if (!w.empty() && w[0] == "hrv" &&
               keyed({w.begin() + 1, w.end()},
                     {{"sdnn", &p.sdnnMs}, {"rmssd", &p.rmssdMs}, {"beats", &p.beats}})) {
        p.kind = Kind::hrv;
    }
    if (p.kind == Kind::other) p = PulseLine{};
    return p;
}
