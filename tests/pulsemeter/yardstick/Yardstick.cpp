#include "tests/pulsemeter/yardstick/Yardstick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pulsemeter/PulseMeter.h"
#include "tests/pulsemeter/BeatScore.h"
#include "tests/pulsemeter/Recordings.h"
#include "tests/pulsemeter/yardstick/PeerDetectors.h"

namespace yardstick {

namespace {

constexpr double fromS = 15.0;  // the scored stretch starts once every detector has settled
constexpr double tolerance = 0.150;

// The meter's beats and hrv lines, each line with the beats it counts (the last ones before it).
struct MeterRun : PulseListener {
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
        if (f.beats == 0 || f.beats > beats.size()) return;
        const std::size_t first = beats.size() - f.beats;
        lines.push_back({f.rmssdMs, beats[first] - ibis[first], beats.back()});
    }
    void noFinger() override {}
    void noPulse() override {}
};

bool inGap(const Recording &r, double from, double to) {
    for (const auto &g : r.gaps)
        if (from < g.second && to > g.first) return true;
    return false;
}

Figures scoreBeats(const Recording &r, const std::vector<double> &beats, const std::vector<double> &ibis,
                   std::vector<std::pair<double, double>> stretches, const std::vector<double> &rmssds) {
    Figures f;
    const std::vector<double> truth = r.strap ? recordings::alignedTo(beats, r.reference) : r.reference;
    const std::vector<bool> premature = prematureBeats(truth);
    const BeatScore s =
        ::scoreBeats(beats, truth, fromS, r.seconds - 2.0, tolerance, r.gaps, premature, ibis);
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
        const double from = stretches[i].first - s.delayS - tolerance;
        const double to = stretches[i].second - s.delayS + tolerance;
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
        if (in.size() < 4) continue;
        stretches.emplace_back(in.front(), in.back());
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

std::string percent(double v) {
    char s[16];
    std::snprintf(s, sizeof s, "%.2f %%", 100.0 * v);
    return s;
}

}  // namespace

std::vector<Recording> sharedRecordings(const std::string &dir, double clock) {
    char chip[48];
    std::snprintf(chip, sizeof chip, ",noise=1,clock=%.4g", clock);
    return sharedRecordings(dir, [&chip](const std::string &trace, double seconds) {
        return stepped::replay(trace, seconds, chip).conversions;
    });
}

std::vector<Recording> sharedRecordings(const std::string &dir, const Sense &sense) {
    std::vector<Recording> out;
    auto add = [&](const std::string &name, const std::string &kind, const std::string &input) {
        const std::string trace = dir + "/" + name + ".txt";
        Recording r;
        r.name = name;
        if (!recordings::convert(kind, input, trace)) return r;
        const recordings::Trace t = recordings::load(trace);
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
    return out;
}

Row score(const Recording &r) {
    Row row;
    row.recording = r.name;
    MeterRun run;
    PulseMeter meter(1000.0 / 25.0, run);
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
