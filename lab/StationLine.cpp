/*
 * Turns one printed line into a kind and its figures as JSON. read() offers the line to the pulse,
 * stress and reading parsers in that order, with a few fixed texts compared in between, and the
 * first match decides. A line that matches nothing comes back as none with empty fields.
 * topicLevel() then gives the topic level for the kind, or nullptr when the line is not published.
 * No state is kept between calls.
 */
#include "lab/StationLine.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "protocol/ConsoleWords.h"
#include "protocol/PulseLine.h"
#include "protocol/ReadingLine.h"
#include "protocol/StressLine.h"

namespace {

using protocol::PulseLine;
using protocol::StressLine;

// The whole word must be a finite number: "75" passes, while "75ms", "nan" and "inf" are refused.
// value may have been overwritten even when the answer is false.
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
        // A pair uses up two words, hence the extra step of i. "quality 0.9 unreliable" gives
        // quality 0.9 and unreliable true; a number left without a key is skipped.
        if (i + 1 < w.size() && number(w[i + 1], value)) {
            fields[w[i]] = value;
            ++i;
        } else if (!number(w[i], value)) {
            fields[w[i]] = true;
        }
    }
    return fields;
}

// A stress reading's figures under their keys in the line; "relative" is null without a baseline.
nlohmann::json readingFields(const StressLine &r) {
    return nlohmann::json{{"t", r.timeS},
                          {"rmssd", r.rmssdMs},
                          {"ln_rmssd", r.lnRmssd},
                          {"sdnn", r.sdnnMs},
                          {"si", r.stressIndex},
                          {"sqrt_si", r.sqrtStressIndex},
                          {"rate", r.rateBpm},
                          {"relative", r.hasRelative ? nlohmann::json(r.relative) : nlohmann::json(nullptr)},
                          {"quality", r.quality},
                          {"intervals", r.intervals}};
}

}  // namespace

StationLine StationLine::read(const std::string &line) {
    StationLine s;
    const PulseLine pulse = PulseLine::parse(line);
    const std::vector<std::string> w = words(line);
    if (pulse.kind == PulseLine::Kind::beat) {
        s.kind = Kind::beat;
        // The time has no key of its own, so the pairs start at word 2 and the time is added from
        // the parsed line: "beat 12.5 ibi 800 bpm 75" gives ibi 800, bpm 75 and t 12.5.
        s.fields = keyed(w, 2);
        s.fields["t"] = pulse.timeS;
    } else if (pulse.kind == PulseLine::Kind::hrv) {
        s.kind = Kind::hrv;
        s.fields = keyed(w, 1);
    } else if (pulse.kind == PulseLine::Kind::noFinger || pulse.kind == PulseLine::Kind::noPulse ||
               line + "\n" == PulseLine::readFailedLine || line == protocol::console::userNotFound) {
        s.kind = Kind::event;
        // readFailedLine carries its newline and line does not, which is why one is added for the
        // comparison above.
        s.fields["event"] = line;
    } else if (const StressLine stress = StressLine::parse(line); stress.kind != StressLine::Kind::other) {
        readStress(stress, s);
    } else if (line == protocol::console::leftLoop) {
        s.kind = Kind::session;
        s.fields["session"] = "request";
    } else if (unsigned als = 0, white = 0; protocol::ReadingLine::parse(line, als, white)) {
        // The two figures are parsed only to recognise the line; fields stays empty.
        s.kind = Kind::tick;
    }
    return s;
}

// Expects s as newly made: the kinds without news leave it untouched, so it stays none and is not
// published.
void StationLine::readStress(const StressLine &stress, StationLine &s) {
    using K = StressLine::Kind;
    switch (stress.kind) {
        case K::reading:
            s.kind = Kind::stress;
            s.fields = readingFields(stress);
            break;
        case K::withheld:
            s.kind = Kind::stress;
            // A braced list of pairs that each start with a string becomes a JSON object; an
            // element of another shape would turn the whole into an array.
            s.fields = {{"t", stress.timeS}, {"withheld", stress.text}};
            break;
        case K::session:
            s.kind = Kind::session;
            s.fields = {{"session", "stress"}, {"stem", stress.text}};
            break;
        case K::baselineKept:
            s.kind = Kind::event;
            s.fields = {{"event", "baseline kept"}, {"rmssd", stress.rmssdMs}, {"rate", stress.rateBpm}};
            break;
        case K::baselineNotKept:
            s.kind = Kind::event;
            s.fields = {{"event", "baseline not kept"}, {"why", stress.text}};
            break;
        case K::noBaseline:  // what a session is measured against: part of its start, not news
        case K::baseline:
        case K::other:
            break;
    }
}

// Test the result before building a topic from it: a std::string cannot be made from nullptr.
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
