#include "lab/StationLine.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "protocol/ConsoleWords.h"
#include "protocol/PulseLine.h"
#include "protocol/ReadingLine.h"

namespace {

using protocol::PulseLine;

bool number(const std::string &word, double &value) {
    if (word.empty()) return false;
    char *end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && std::isfinite(value);
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// Every "key number" pair after the first word; a word with no number after it is a flag.
nlohmann::json keyed(const std::vector<std::string> &w, std::size_t from) {
    nlohmann::json fields = nlohmann::json::object();
    for (std::size_t i = from; i < w.size(); ++i) {
        double value = 0;
        if (i + 1 < w.size() && number(w[i + 1], value)) {
            fields[w[i]] = value;
            ++i;
        } else if (!number(w[i], value)) {
            fields[w[i]] = true;
        }
    }
    return fields;
}

}  // namespace

StationLine StationLine::read(const std::string &line) {
    StationLine s;
    const PulseLine pulse = PulseLine::parse(line);
    const std::vector<std::string> w = words(line);
    if (pulse.kind == PulseLine::Kind::beat) {
        s.kind = Kind::beat;
        s.fields = keyed(w, 2);
        s.fields["t"] = pulse.timeS;
    } else if (pulse.kind == PulseLine::Kind::hrv) {
        s.kind = Kind::hrv;
        s.fields = keyed(w, 1);
    } else if (pulse.kind == PulseLine::Kind::noFinger || pulse.kind == PulseLine::Kind::noPulse ||
               line + "\n" == PulseLine::readFailedLine || line == protocol::console::userNotFound) {
        s.kind = Kind::event;
        s.fields["event"] = line;
    } else if (w.size() >= 3 && w[0] == "stress") {
        s.kind = Kind::stress;
        s.fields = keyed(w, 1);
    } else if (line == protocol::console::leftLoop) {
        s.kind = Kind::session;
        s.fields["session"] = "request";
    } else if (unsigned als = 0, white = 0; protocol::ReadingLine::parse(line, als, white)) {
        s.kind = Kind::tick;
    }
    return s;
}

const char *StationLine::topicLevel(Kind kind) {
    switch (kind) {
        case Kind::beat:
            return "beat";
        case Kind::hrv:
            return "hrv";
        case Kind::stress:
            return "stress";
        case Kind::event:
            return "event";
        case Kind::session:
            return "session";
        case Kind::none:
        case Kind::tick:
            break;
    }
    return nullptr;
}
