#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace protocol {

// One line of pulsemeter's standard output, written by the format functions below and read
// by its leading words:
//   sample T COUNT
//   beat T ibi MS bpm N
//   hrv sdnn MS rmssd MS beats K used U quality Q [unreliable]
//   no finger
//   no pulse
//   sensor read failed (told to the user; nothing reads it)
// The reader passes over fields it does not know, so a line that gains fields still reads;
// anything else is `other`. A new line: a Kind, its fields, a format function, a branch of
// parse, and a row of the round-trip table in tests/protocol/.
struct PulseLine {
    enum class Kind { sample, beat, hrv, noFinger, noPulse, other };

    Kind kind = Kind::other;
    double timeS = 0.0;   // sample, beat
    double count = 0.0;   // sample
    double ibiMs = 0.0;   // beat
    double bpm = 0.0;     // beat
    double sdnnMs = 0.0;  // hrv
    double rmssdMs = 0.0;
    double beats = 0.0;
    double used = 0.0;        // hrv, when the line has it
    double quality = 0.0;     // hrv, when the line has it
    bool unreliable = false;  // hrv: figures below the trusted quality

    static constexpr char noFingerLine[] = "no finger\n";
    static constexpr char noPulseLine[] = "no pulse\n";
    static constexpr char readFailedLine[] = "sensor read failed\n";

    // Each formats the whole line, its line end included, into line (cut to size - 1) and
    // returns its length. Not for ticks: snprintf.
    static std::size_t formatSample(char *line, std::size_t size, double timeS, unsigned count) {
        return fitted(std::snprintf(line, size, "sample %.3f %u\n", timeS, count), size);
    }
    static std::size_t formatBeat(char *line, std::size_t size, double timeS, double ibiMs, double bpm) {
        return fitted(std::snprintf(line, size, "beat %.3f ibi %ld bpm %ld\n", timeS, std::lround(ibiMs),
                                    std::lround(bpm)),
                      size);
    }
    static std::size_t formatHrv(char *line, std::size_t size, double sdnnMs, double rmssdMs,
                                 std::size_t beats, std::size_t used, double quality, bool trusted) {
        return fitted(std::snprintf(line, size, "hrv sdnn %ld rmssd %ld beats %zu used %zu quality %.2f%s\n",
                                    std::lround(sdnnMs), std::lround(rmssdMs), beats, used, quality,
                                    trusted ? "" : " unreliable"),
                      size);
    }

    // One line without its line end.
    static PulseLine parse(const std::string &line) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        const std::vector<std::string> rest(w.empty() ? w.end() : w.begin() + 1, w.end());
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
                   keyed(rest, {{"sdnn", &p.sdnnMs}, {"rmssd", &p.rmssdMs}, {"beats", &p.beats}})) {
            p.kind = Kind::hrv;
            // Fields a line of an older meter may not have.
            keyed(rest, {{"used", &p.used}});
            keyed(rest, {{"quality", &p.quality}});
            for (const auto &word : rest) p.unreliable = p.unreliable || word == "unreliable";
        }
        if (p.kind == Kind::other) p = PulseLine{};
        return p;
    }

private:
    static std::size_t fitted(int n, std::size_t size) {
        if (n < 0) return 0;
        return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
    }

    static bool number(const std::string &word, double &value) {
        if (word.empty()) return false;
        char *end = nullptr;
        value = std::strtod(word.c_str(), &end);
        return end == word.c_str() + word.size() && std::isfinite(value);
    }

    // Each key appears among the words with a number after it; other words are passed over, so
    // fields added to a line (at its end or between) do not hide the ones read here.
    static bool keyed(const std::vector<std::string> &w,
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
};

}  // namespace protocol
