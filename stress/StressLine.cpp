/*
 * Carries one window reading into text and back: of copies the figures into a StressLine, format
 * and csvRow print it, and parse rebuilds one from a console line. A non-empty withheld switches
 * all of them to the form without figures. Parsing a printed line gives the values back only as
 * rounded there.
 */
#include "stress/StressLine.h"

#include <cmath>
#include <cstdio>
#include <sstream>

StressLine StressLine::of(double timeS, const StressWindow::Reading &r, const Baseline *baseline) {
    StressLine s;
    s.timeS = timeS;
    s.quality = r.quality;
    s.intervals = r.figures.intervals;
    // Only time, quality and interval count are set so far; the figures stay at zero here, even
    // though the reading may hold some.
    if (!r.shown()) {
        s.withheld = StressWindow::reason(r.withheld);
        return s;
    }
    s.rmssdMs = r.figures.rmssdMs;
    s.lnRmssd = r.figures.lnRmssd;
    s.sdnnMs = r.figures.sdnnMs;
    s.stressIndex = r.figures.stressIndex;
    s.sqrtStressIndex = r.figures.sqrtStressIndex;
    s.rateBpm = r.figures.rateBpm;
    if (baseline != nullptr) {
        s.hasRelative = true;
        s.relative = baseline->relative(r.figures);
    }
    return s;
}

std::string StressLine::format() const {
    char line[256];
    if (!withheld.empty()) {
        std::snprintf(line, sizeof line, "stress %.3f withheld %s\n", timeS, withheld.c_str());
        return line;
    }
    // A word stands in for the missing number so that the name still has a value after it, as
    // parse expects.
    char relativeText[16] = "none";
    if (hasRelative) std::snprintf(relativeText, sizeof relativeText, "%.0f", relative);
    std::snprintf(line, sizeof line,
                  "stress %.3f rmssd %.1f ln_rmssd %.3f sdnn %.1f si %.1f sqrt_si %.2f rate %.1f relative %s "
                  "quality %.2f intervals %zu\n",
                  timeS, rmssdMs, lnRmssd, sdnnMs, stressIndex, sqrtStressIndex, rateBpm, relativeText,
                  quality, intervals);
    return line;
}

std::string StressLine::csvRow() const {
    char line[256];
    if (!withheld.empty()) {
        // The seven figure columns stay empty, which keeps quality, intervals and the reason under
        // their headings in csvHeader.
        std::snprintf(line, sizeof line, "%.3f,%g,,,,,,,,%.2f,%zu,%s\n", timeS, StressWindow::windowS,
                      quality, intervals, withheld.c_str());
        return line;
    }
    char relativeText[16] = "";
    if (hasRelative) std::snprintf(relativeText, sizeof relativeText, "%.0f", relative);
    std::snprintf(line, sizeof line, "%.3f,%g,%.1f,%.3f,%.1f,%.1f,%.2f,%.1f,%s,%.2f,%zu,\n", timeS,
                  StressWindow::windowS, rmssdMs, lnRmssd, sdnnMs, stressIndex, sqrtStressIndex, rateBpm,
                  relativeText, quality, intervals);
    return line;
}

namespace {

bool number(std::istringstream &in, double &v) {
    std::string word;
    if (!(in >> word)) return false;
    char *end = nullptr;
    v = std::strtod(word.c_str(), &end);
    // The whole word must be a finite number: "12ms", "nan" and "inf" are refused.
    return end != word.c_str() && *end == '\0' && std::isfinite(v);
}

}  // namespace

std::optional<StressLine> StressLine::parse(const std::string &line) {
    std::istringstream in(line);
    std::string word;
    StressLine s;
    if (!(in >> word) || word != "stress" || !number(in, s.timeS) || !(in >> word)) return std::nullopt;
    if (word == "withheld") {
        // A reason may hold spaces, as "no finger" does, so the rest of the line is taken.
        std::getline(in >> std::ws, s.withheld);
        if (s.withheld.empty()) return std::nullopt;
        return s;
    }
    // Field by field, by name, so a line that gains fields still reads.
    for (bool first = true;; first = false) {
        // The first field name was already read for the withheld test; reading again on the first
        // round would skip it.
        if (!first && !(in >> word)) break;
        if (word == "relative") {
            std::string value;
            if (!(in >> value)) return std::nullopt;
            if (value == "none") continue;
            char *end = nullptr;
            s.relative = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !std::isfinite(s.relative)) return std::nullopt;
            s.hasRelative = true;
            continue;
        }
        double v = 0.0;
        // An unknown name is skipped together with its value, but that value must still be a
        // number or the whole line is refused.
        if (!number(in, v)) return std::nullopt;
        if (word == "rmssd")
            s.rmssdMs = v;
        else if (word == "ln_rmssd")
            s.lnRmssd = v;
        else if (word == "sdnn")
            s.sdnnMs = v;
        else if (word == "si")
            s.stressIndex = v;
        else if (word == "sqrt_si")
            s.sqrtStressIndex = v;
        else if (word == "rate")
            s.rateBpm = v;
        else if (word == "quality")
            s.quality = v;
        else if (word == "intervals" && v >= 0.0)
            s.intervals = static_cast<std::size_t>(v);
    }
    return s;
}
