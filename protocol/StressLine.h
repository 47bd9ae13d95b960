#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace protocol {

// The stress figure's lines on pulsemeter's standard output (--user NAME --stress or
// --baseline S), beside its pulse lines:
//   session STEM                                   the stem of the session's two files
//   baseline none                                  no baseline kept for the user yet
//   baseline DATE rmssd MS rate BPM windows N      the baseline the session is measured against
//   stress T rmssd MS ln_rmssd X sdnn MS si X sqrt_si X rate BPM relative N|none quality Q intervals N
//   stress T withheld REASON
//   baseline kept rmssd MS ln_rmssd X rate BPM si X windows N intervals N quality Q
//   baseline not kept: WHY                          the rest's last line
// and a reading (shown or withheld) as a row of the session's CSV file, where a withheld row
// keeps its quality and interval count. Figures are read by their keys, so a line that gains
// fields still reads; anything else is `other`. A new line: a Kind, its fields, a branch of
// format and of parse, and a row of the round-trip table in tests/protocol/.
struct StressLine {
    enum class Kind {
        reading,
        withheld,
        session,
        noBaseline,
        baseline,
        baselineKept,
        baselineNotKept,
        other
    };

    // A rest that keeps a baseline (pulsemeter --baseline S) lasts this long: the first minute
    // fills the window, and a baseline needs the readings after it.
    static constexpr double minBaselineS = 90.0;
    static constexpr double maxBaselineS = 3600.0;

    static constexpr const char csvHeader[] =
        "time_s,window_s,rmssd_ms,ln_rmssd,sdnn_ms,si,sqrt_si,rate_bpm,relative,quality,intervals,withheld";

    Kind kind = Kind::other;
    double timeS = 0.0;  // reading, withheld
    // withheld: the reason; session: the stem; baseline: its date; baselineNotKept: why.
    std::string text;
    double rmssdMs = 0.0;                             // reading, baseline, baselineKept
    double lnRmssd = 0.0;                             // reading, baselineKept
    double sdnnMs = 0.0;                              // reading
    double stressIndex = 0.0, sqrtStressIndex = 0.0;  // reading (and baselineKept's SI)
    double rateBpm = 0.0;                             // reading, baseline, baselineKept
    bool hasRelative = false;                         // reading: false without a baseline
    double relative = 0.0;
    double quality = 0.0;       // reading, withheld, baselineKept
    std::size_t intervals = 0;  // reading, withheld, baselineKept
    std::size_t windows = 0;    // baseline, baselineKept: the readings it rests on
    double windowS = 60.0;      // the CSV row's window length

    // The line, its line end included; empty for other.
    std::string format() const {
        char line[320];
        switch (kind) {
            case Kind::reading: {
                std::snprintf(line, sizeof line,
                              "stress %.3f rmssd %.1f ln_rmssd %.3f sdnn %.1f si %.1f sqrt_si %.2f rate %.1f "
                              "relative %s quality %.2f intervals %zu\n",
                              timeS, rmssdMs, lnRmssd, sdnnMs, stressIndex, sqrtStressIndex, rateBpm,
                              relativeText("none").c_str(), quality, intervals);
                return line;
            }
            case Kind::withheld:
                return "stress " + fixed(timeS, 3) + " withheld " + text + "\n";
            case Kind::session:
                return "session " + text + "\n";
            case Kind::noBaseline:
                return "baseline none\n";
            case Kind::baseline:
                std::snprintf(line, sizeof line, " rmssd %.1f rate %.1f windows %zu\n", rmssdMs, rateBpm,
                              windows);
                return "baseline " + text + line;
            case Kind::baselineKept:
                std::snprintf(
                    line, sizeof line,
                    "baseline kept rmssd %.1f ln_rmssd %.3f rate %.1f si %.1f windows %zu intervals %zu "
                    "quality %.2f\n",
                    rmssdMs, lnRmssd, rateBpm, stressIndex, windows, intervals, quality);
                return line;
            case Kind::baselineNotKept:
                return "baseline not kept: " + text + "\n";
            case Kind::other:
                break;
        }
        return {};
    }

    // A reading's row of the session's CSV file, its line end included; empty for other kinds.
    std::string csvRow() const {
        char line[320];
        if (kind == Kind::withheld) {
            std::snprintf(line, sizeof line, "%.3f,%g,,,,,,,,%.2f,%zu,", timeS, windowS, quality, intervals);
            return line + text + "\n";
        }
        if (kind != Kind::reading) return {};
        std::snprintf(line, sizeof line, "%.3f,%g,%.1f,%.3f,%.1f,%.1f,%.2f,%.1f,%s,%.2f,%zu,\n", timeS,
                      windowS, rmssdMs, lnRmssd, sdnnMs, stressIndex, sqrtStressIndex, rateBpm,
                      relativeText("").c_str(), quality, intervals);
        return line;
    }

    // One line without its line end.
    static StressLine parse(const std::string &line) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        StressLine s;
        if (w.size() >= 3 && w[0] == "stress" && number(w[1], s.timeS)) {
            if (w[2] == "withheld") {
                s.text = joined(w, 3);
                if (!s.text.empty()) s.kind = Kind::withheld;
            } else if (s.readingFields(w, 2)) {
                s.kind = Kind::reading;
            }
        } else if (w.size() == 2 && w[0] == "session") {
            s.kind = Kind::session;
            s.text = w[1];
        } else if (w.size() == 2 && w[0] == "baseline" && w[1] == "none") {
            s.kind = Kind::noBaseline;
        } else if (w.size() >= 3 && w[0] == "baseline" && w[1] == "not" && w[2] == "kept:") {
            s.text = joined(w, 3);
            s.kind = Kind::baselineNotKept;
        } else if (w.size() >= 2 && w[0] == "baseline" && w[1] == "kept") {
            double windows = 0, intervals = 0;
            if (keyed(w, 2, "rmssd", s.rmssdMs) && keyed(w, 2, "rate", s.rateBpm) &&
                keyed(w, 2, "windows", windows)) {
                keyed(w, 2, "ln_rmssd", s.lnRmssd);
                keyed(w, 2, "si", s.stressIndex);
                keyed(w, 2, "quality", s.quality);
                keyed(w, 2, "intervals", intervals);
                s.windows = count(windows);
                s.intervals = count(intervals);
                s.kind = Kind::baselineKept;
            }
        } else if (w.size() >= 2 && w[0] == "baseline") {
            double windows = 0;
            if (keyed(w, 2, "rmssd", s.rmssdMs) && keyed(w, 2, "rate", s.rateBpm) &&
                keyed(w, 2, "windows", windows)) {
                s.text = w[1];
                s.windows = count(windows);
                s.kind = Kind::baseline;
            }
        }
        if (s.kind == Kind::other) s = StressLine{};
        return s;
    }

private:
    static std::string fixed(double v, int decimals) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        return text;
    }

    std::string relativeText(const char *none) const { return hasRelative ? fixed(relative, 0) : none; }

    static bool number(const std::string &word, double &value) {
        if (word.empty()) return false;
        char *end = nullptr;
        value = std::strtod(word.c_str(), &end);
        return end == word.c_str() + word.size() && std::isfinite(value);
    }

    static std::size_t count(double v) { return v > 0.0 ? static_cast<std::size_t>(v) : 0; }

    static std::string joined(const std::vector<std::string> &w, std::size_t from) {
        std::string text;
        for (std::size_t i = from; i < w.size(); ++i) text += (text.empty() ? "" : " ") + w[i];
        return text;
    }

    // The number after key among w[from...]; false when there is none.
    static bool keyed(const std::vector<std::string> &w, std::size_t from, const char *key, double &value) {
        for (std::size_t i = from; i + 1 < w.size(); ++i)
            if (w[i] == key) return number(w[i + 1], value);
        return false;
    }

    // A reading's figures: every one present, "relative" a number or "none"; other words passed over.
    bool readingFields(const std::vector<std::string> &w, std::size_t from) {
        double n = 0;
        if (!keyed(w, from, "rmssd", rmssdMs) || !keyed(w, from, "ln_rmssd", lnRmssd) ||
            !keyed(w, from, "sdnn", sdnnMs) || !keyed(w, from, "si", stressIndex) ||
            !keyed(w, from, "sqrt_si", sqrtStressIndex) || !keyed(w, from, "rate", rateBpm) ||
            !keyed(w, from, "quality", quality) || !keyed(w, from, "intervals", n) || n < 0)
            return false;
        intervals = count(n);
        for (std::size_t i = from; i + 1 < w.size(); ++i) {
            if (w[i] != "relative") continue;
            if (w[i + 1] == "none") return true;
            hasRelative = number(w[i + 1], relative);
            return hasRelative;
        }
        return false;
    }
};

}  // namespace protocol
