/*
 * Scores the pulse meter and two offline detectors on the same recorded light and lays the figures
 * out as a Markdown table. A recording is converted to a trace, reshaped if a Change asks for it,
 * and sensed into timed conversions, which the meter and the peers then both receive. Their beats
 * meet in one scoring function that holds them against the reference beats, so the figures compare
 * like with like. Stretches and their RMSSD values travel as parallel vectors and must be filled
 * in step. A recording without conversions has no trace to score, and callers check for that
 * first.
 */
#include "tests/pulsemeter/yardstick/Yardstick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/BeatScore.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/pulsemeter/yardstick/PeerDetectors.h"

namespace yardstick {

namespace {

constexpr double fromS = 15.0;  // the scored stretch starts once every detector has settled
// In seconds; it also widens the stretches over which the reference RMSSD is taken.
constexpr double tolerance = 0.150;

// The meter's beats and hrv lines, each line with the beats it counts (the last ones before it).
struct MeterRun : PulseListener {
    // Filled together: ibis[i] is the interval, in seconds, reported with beats[i].
    std::vector<double> beats, ibis;
    struct Line {
        double rmssdMs;
        double fromS, toS;
    };
    std::vector<Line> lines;
    void beat(const BeatInfo &b) override {
        beats.push_back(b.timeS);
        ibis.push_back(b.ibiMs / 1000.0);
    }
    void hrv(const HrvSummary::Figures &f) override {
        // Without this check a count above the beats received would wrap the unsigned subtraction
        // below.
        if (f.beats == 0 || f.beats > beats.size()) return;
        const std::size_t first = beats.size() - f.beats;
        // The stretch starts one interval before the first counted beat, where that beat's
        // interval began. With 12 beats received and 8 counted, first is 4 and the start is
        // beats[4] - ibis[4].
        lines.push_back({f.rmssdMs, beats[first] - ibis[first], beats.back()});
    }
    void noFinger() override {}
    void noPulse() override {}
};

// True if the stretch overlaps a gap; one that merely touches a gap's end does not count.
bool inGap(const Recording &r, double from, double to) {
    for (const auto &g : r.gaps)
        if (from < g.second && to > g.first) return true;
    return false;
}

// Compares one detector's beats with the reference, and its RMSSD values with the reference's over
// the same stretches. rmssds[i] belongs to stretches[i]; ibis may be empty for a detector that
// reports no intervals of its own.
Figures scoreBeats(const Recording &r, const std::vector<double> &beats, const std::vector<double> &ibis,
                   std::vector<std::pair<double, double>> stretches, const std::vector<double> &rmssds) {
    Figures f;
    // Strap beats are first aligned to this detector's beats, so the truth can differ from one
    // detector to the next on the same recording.
    const std::vector<double> truth = r.strap ? recordings::alignedTo(beats, r.reference) : r.reference;
    const std::vector<bool> premature = prematureBeats(truth);
    // The leading :: reaches the global function; without it the lookup would stop at this one,
    // which takes other arguments.
    const BeatScore s =
        ::scoreBeats(beats, truth, fromS, r.seconds - 2.0, tolerance, r.gaps, premature, ibis);
    // Scored a second time from 0 s, so that coverage also counts the beats missed while a
    // detector settles.
    const BeatScore all = ::scoreBeats(beats, truth, 0.0, r.seconds - 2.0, tolerance, r.gaps, premature);
    f.sensitivity = s.sensitivity;
    f.predictivity = s.predictivity;
    f.intervalErrorMs = s.intervalErrorMs;
    f.ibiErrorMs = s.ibiErrorMs;
    f.reference = s.reference;
    f.matched = s.matched;
    f.extra = s.extra;
    f.coverage = all.sensitivity;
    double sum = 0.0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        // Taking off the delay moves the stretch from the detector's time to the reference's, and
        // the tolerance keeps the reference beats at both ends inside. With a delay of 0.2 s, 20.0
        // to 30.0 s becomes 19.65 to 29.95 s.
        const double from = stretches[i].first - s.delayS - tolerance;
        const double to = stretches[i].second - s.delayS + tolerance;
        // Lines within a second of a gap are left out, as are those reaching back into the
        // settling time.
        if (from < fromS || inGap(r, stretches[i].first - 1.0, stretches[i].second + 1.0)) continue;
        sum += std::fabs(rmssds[i] - referenceRmssdMs(truth, from, to));
        ++f.rmssdLines;
    }
    f.rmssdErrorMs = f.rmssdLines > 0 ? sum / static_cast<double>(f.rmssdLines) : 0.0;
    return f;
}

// A peer's RMSSD over 10 s stretches, as the meter's hrv lines: its own beats in each, the
// intervals next to an ectopic one left out.
Figures scorePeer(const Recording &r, const std::vector<double> &beats) {
    std::vector<std::pair<double, double>> stretches;
    std::vector<double> rmssds;
    for (double end = 10.0; end <= r.seconds; end += PulseMeter::hrvPeriodS) {
        std::vector<double> in;
        for (double b : beats)
            if (b >= end - PulseMeter::hrvPeriodS && b < end) in.push_back(b);
        // Three beats would give two intervals and so a single difference between them, too little
        // for an RMSSD.
        if (in.size() < 4) continue;
        stretches.emplace_back(in.front(), in.back());
        // The small addition puts the last beat strictly before the end, so it is counted even if
        // the end itself is excluded.
        rmssds.push_back(referenceRmssdMs(in, in.front(), in.back() + 1e-9));
    }
    return scoreBeats(r, beats, {}, stretches, rmssds);
}

peers::Light lightOf(const Recording &r) {
    peers::Light light;
    for (const stepped::Conversion &c : r.conversions) {
        light.counts.push_back(c.count);
        light.times.push_back(c.endS);
    }
    return light;
}

// Each value the mean of those within half a second of it (fewer at the ends).
std::vector<double> runningAverage(const std::vector<double> &v, double rate) {
    // At 40 samples a second half is 20, so a value in the middle is the mean of 41 samples and
    // the first one the mean of 21.
    const std::size_t n = v.size(), half = static_cast<std::size_t>(rate / 2.0);
    // sum[i] holds the total of the first i values, so a window's total is one subtraction
    // whatever its width.
    std::vector<double> sum(n + 1, 0.0), out(n);
    for (std::size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + v[i];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i > half ? i - half : 0, to = std::min(n, i + half + 1);
        out[i] = (sum[to] - sum[from]) / static_cast<double>(to - from);
    }
    return out;
}

std::string percent(double v) {
    char s[16];
    std::snprintf(s, sizeof s, "%.2f %%", 100.0 * v);
    return s;
}

}  // namespace

// Reads comma-separated name=value items into change. An unknown name, a malformed number or a
// value out of range gives false, but the items before it have already been written, so change
// should not be used then. Empty text is valid and changes nothing; a name given twice keeps its
// last value.
bool parseChange(const std::string &text, Change &change) {
    struct Key {
        const char *name;
        double *value;
        double low, high;
    };
    const Key keys[] = {{"clock", &change.clock, 0.9, 1.1},
                        {"noise", &change.noise, 0.0, 100.0},
                        {"lux", &change.lux, 10.0, 50000.0},
                        {"depth", &change.depth, 0.001, 0.5},
                        {"pulse", &change.pulse, 0.0, 10.0},
                        {"drift", &change.drift, 0.0, 0.5},
                        {"driftperiod", &change.driftPeriodS, 2.0, 600.0}};
    std::size_t at = 0;
    while (at < text.size()) {
        // For the last item find gives npos, which the minimum turns into the end of the text.
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        char *rest = nullptr;
        const double v = std::strtod(item.c_str() + eq + 1, &rest);
        // Compares the whole name before the equals sign, so "driftperiod" is not taken for
        // "drift".
        const Key *key = std::find_if(std::begin(keys), std::end(keys),
                                      [&](const Key &k) { return item.compare(0, eq, k.name) == 0; });
        // The limits are written as negated comparisons so that "nan", which strtod accepts, is
        // refused as well. The test on rest catches an item with nothing numeric after the equals
        // sign.
        if (key == std::end(keys) || *rest != '\0' || rest == item.c_str() + eq + 1 || !(v >= key->low) ||
            !(v <= key->high))
            return false;
        *key->value = v;
    }
    return true;
}

std::vector<Recording> sharedRecordings(const std::string &dir, double clock) {
    Change change;
    change.clock = clock;
    return sharedRecordings(dir, change);
}

std::vector<Recording> sharedRecordings(const std::string &dir, const Change &change,
                                        const std::string &only) {
    char chip[64];
    // Noise and clock go to the replay as options; the other settings alter the light in the trace
    // itself.
    std::snprintf(chip, sizeof chip, ",noise=%.4g,clock=%.4g", change.noise, change.clock);
    const Change as;  // the light as the recordings' traces are made
    // The sway's period is not compared, as it matters only together with a sway of some size.
    const bool reshaped = change.lux != as.lux || change.depth != as.depth || change.pulse != as.pulse ||
                          change.drift != as.drift;
    return sharedRecordings(
        dir,
        [&](const std::string &trace, double seconds) {
            if (!reshaped) return stepped::replay(trace, seconds, chip).conversions;
            // The trace's light (as.lux, the pulse at as.depth of it) made over: the pulse against the
            // drift scaled, the whole swing scaled, a slow sway added, the level scaled. The drift is
            // the light's 1 s running average taken twice, which passes next to nothing of a pulse at
            // 45 bpm or over (a single one keeps a fifth of a 90 bpm pulse, and scaling the rest
            // would change the pulse's shape, not only its size).
            const recordings::Trace t = recordings::load(trace);
            const std::vector<double> drift = runningAverage(runningAverage(t.lux, t.rate), t.rate);
            const std::string changed = trace + ".changed.txt";
            std::ofstream out(changed);
            for (std::size_t i = 0; i < t.lux.size(); ++i) {
                // With a drift of 100 lux, a sample of 98 and pulse=0.5, the light becomes 99:
                // half the pulse on the same drift.
                const double light = drift[i] + change.pulse * (t.lux[i] - drift[i]);
                const double sway =
                    change.drift * as.lux *
                    std::sin(2.0 * M_PI * static_cast<double>(i) / t.rate / change.driftPeriodS);
                // The swing is scaled about as.lux, so the mean level stays put until the last
                // factor moves it. That factor scales the sway too: drift=0.1 sways by a tenth of
                // the new level.
                const double lux =
                    change.lux / as.lux * (as.lux + change.depth / as.depth * (light - as.lux) + sway);
                out << std::max(0.0, lux) << '\n';
            }
            // Closed before the replay opens the file, or the last samples could still sit in the
            // buffer.
            out.close();
            return stepped::replay(changed, seconds, chip).conversions;
        },
        only);
}

std::vector<Recording> sharedRecordings(const std::string &dir, const Sense &sense, const std::string &only) {
    std::vector<Recording> out;
    auto add = [&](const std::string &name, const std::string &kind, const std::string &input) {
        const std::string trace = dir + "/" + name + ".txt";
        Recording r;
        r.name = name;
        // A recording that is not wanted or fails to convert comes back with its name but no
        // conversions. The unwanted ones are removed at the end; a failed one stays in the list
        // for the caller to notice.
        if ((!only.empty() && name != only) || !recordings::convert(kind, input, trace)) return r;
        const recordings::Trace t = recordings::load(trace);
        // Whole seconds only: 4810 samples at 40 a second make 120 s.
        r.seconds = std::floor(static_cast<double>(t.lux.size()) / t.rate);
        r.conversions = sense(trace, r.seconds);
        return r;
    };
    // The light's time is the chip's: a stretch of the recording comes `clock` later.
    for (int record = 1; record <= 4; ++record) {
        Recording r = add("BIDMC 0" + std::to_string(record), "bidmc", recordings::bidmcSignals(record));
        r.reference = recordings::bidmcRPeaks(record);
        // BIDMC 01's probe lost the pulse from 91.7 s to 102.6 s: the pleth is flat or steps.
        if (record == 1) r.gaps = {{91.7, 102.6}};
        out.push_back(std::move(r));
    }
    for (int subject = 1; subject <= 8; ++subject) {
        Recording r =
            add("Welltory 0" + std::to_string(subject), "welltory", recordings::welltoryPpg(subject));
        r.reference = recordings::welltoryStrapBeats(subject);
        r.strap = true;
        out.push_back(std::move(r));
    }
    // A name that matches no recording leaves the list empty.
    if (!only.empty())
        out.erase(std::remove_if(out.begin(), out.end(), [&](const Recording &r) { return r.name != only; }),
                  out.end());
    return out;
}

Row score(const Recording &r) {
    Row row;
    row.recording = r.name;
    MeterRun run;
    // The setting's nominal rate, as the program gives its meter: 25 ms conversions, or 50 ms where
    // the light is too dim for 25 ms at the highest gain.
    const double spacingS = r.conversions.size() > 1
                                ? (r.conversions.back().endS - r.conversions.front().endS) /
                                      static_cast<double>(r.conversions.size() - 1)
                                : 0.025;
    // Rounding to whole multiples of 25 ms keeps the chip's clock error out of the nominal rate: a
    // spacing of 27.5 ms still gives 40 a second, and 55 ms gives 20. The lower limit of 1 keeps
    // the divisor from reaching zero.
    PulseMeter meter(1000.0 / (25.0 * std::max(1.0, std::round(spacingS / 0.025))), run);
    for (const stepped::Conversion &c : r.conversions) meter.add(c.count, c.endS);
    std::vector<std::pair<double, double>> stretches;
    std::vector<double> rmssds;
    for (const MeterRun::Line &l : run.lines) {
        stretches.emplace_back(l.fromS, l.toS);
        rmssds.push_back(l.rmssdMs);
    }
    row.meter = scoreBeats(r, run.beats, run.ibis, stretches, rmssds);
    const peers::Light light = lightOf(r);
    row.elgendi = scorePeer(r, peers::elgendiBeats(light));
    row.slopeSum = scorePeer(r, peers::slopeSumBeats(light));
    return row;
}

std::string table(const std::vector<Row> &rows) {
    std::string out =
        "| recording | detector | sensitivity | positive predictivity | interval error, printed ibi | "
        "(beat times) | RMSSD off by | coverage |\n"
        "|---|---|---|---|---|---|---|---|\n";
    for (const Row &row : rows) {
        const std::pair<const char *, const Figures *> each[] = {
            {"pulsemeter", &row.meter},
            {"Elgendi 2013", &row.elgendi},
            {"slope sum, steepest upstroke", &row.slopeSum}};
        for (const auto &[name, f] : each) {
            char line[256];
            // The strings made by percent live until this call ends, so their c_str() pointers
            // stay valid while the line is written.
            std::snprintf(
                line, sizeof line,
                "| %s | %s | %s (%zu of %zu) | %s (%zu extra) | %.1f ms | %.1f ms | %.1f ms | %s |\n",
                row.recording.c_str(), name, percent(f->sensitivity).c_str(), f->matched, f->reference,
                percent(f->predictivity).c_str(), f->extra, f->ibiErrorMs, f->intervalErrorMs,
                f->rmssdErrorMs, percent(f->coverage).c_str());
            out += line;
        }
    }
    return out;
}

}  // namespace yardstick
