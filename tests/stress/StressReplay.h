#pragma once

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/StressLine.h"
#include "pulsemeter/BeatReport.h"
#include "pulsemeter/ProgramSink.h"
#include "pulsemeter/PulseMeter.h"
#include "pulsemeter/StressSession.h"
#include "stress/StressWindow.h"
#include "tests/pulsemeter/SteppedReplay.h"
#include "tests/support/ScratchDir.h"
#include "tickio/FileDescriptor.h"

// A stepped replay (the simulated chip, the fingertip set-up and the sampling tick) through the
// program's own path: its sink into the meter, the beat report and a stress session of a user
// without a baseline, which says a reading every 5 s as a session does. The readings are read
// back from its lines; the meter's beats are kept for pairing with a reference.
struct StressReading {
    double timeS;
    StressWindow::Reading reading;
};

// A session's stress line as the window's reading it was made of (to the line's decimals).
inline StressWindow::Reading readingOf(const protocol::StressLine &line) {
    StressWindow::Reading r;
    r.quality = line.quality;
    r.figures.intervals = line.intervals;
    if (line.kind == protocol::StressLine::Kind::withheld) {
        for (StressWindow::Withheld w :
             {StressWindow::Withheld::noFinger, StressWindow::Withheld::noPulse,
              StressWindow::Withheld::fewIntervals, StressWindow::Withheld::lowQuality})
            if (line.text == StressWindow::reason(w)) r.withheld = w;
        return r;
    }
    r.withheld = StressWindow::Withheld::none;
    r.figures.rmssdMs = line.rmssdMs;
    r.figures.lnRmssd = line.lnRmssd;
    r.figures.sdnnMs = line.sdnnMs;
    r.figures.stressIndex = line.stressIndex;
    r.figures.sqrtStressIndex = line.sqrtStressIndex;
    r.figures.rateBpm = line.rateBpm;
    if (r.figures.rateBpm > 0.0) r.figures.meanNnMs = 60000.0 / r.figures.rateBpm;
    return r;
}

struct StressReplay {
    std::vector<BeatInfo> beats;
    std::vector<StressReading> readings;
    // The light's time at the meter's time 0 (the set-up and the first conversion): a reading
    // at t is of the light up to t + lightAtStartS.
    double lightAtStartS = 0.0;

    static StressReplay of(const stepped::Replay &replay) {
        StressReplay r;
        r.lightAtStartS = replay.lightAtStartS;
        const ScratchDir store;
        const FileDescriptor quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        const std::string said = store.file("said.txt");
        const FileDescriptor console(::open(said.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // The beats on their way to the report, kept.
        struct Kept : PulseListener {
            Kept(PulseListener &report, std::vector<BeatInfo> &beats) : report(report), beats(beats) {}
            void beat(const BeatInfo &b) override {
                beats.push_back(b);
                report.beat(b);
            }
            void hrv(const HrvSummary::Figures &f) override { report.hrv(f); }
            void noFinger() override { report.noFinger(); }
            void noPulse() override { report.noPulse(); }
            PulseListener &report;
            std::vector<BeatInfo> &beats;
        };
        {
            BeatReport report(store.file("beats.csv"), quiet.get());
            Kept kept(report, r.beats);
            StressSession::Settings settings;
            settings.store = store.path();
            settings.user = "replay";
            StressSession session(settings, kept, console.get());
            if (!session.ready()) return r;
            PulseMeter meter(replay.sampleRate, session);
            ProgramSink sink(meter, report, nullptr, &session);
            stepped::feed(sink, replay);
            session.finish(true);
        }
        std::ifstream in(said);
        for (std::string line; std::getline(in, line);) {
            const protocol::StressLine s = protocol::StressLine::parse(line);
            if (s.kind == protocol::StressLine::Kind::reading ||
                s.kind == protocol::StressLine::Kind::withheld)
                r.readings.push_back({s.timeS, readingOf(s)});
        }
        return r;
    }
};

// Reference intervals whose two beats the meter found, one straight after the other, and whose
// interval it called normal: the same normal-to-normal intervals on both sides. A pulse is an R
// wave's when it follows it by the usual travel time (the median over the recording) within
// matchS: from beat to beat that time wanders by some 10-20 ms, and a pulse further off is
// another beat's (a premature beat's R wave whose own pulse came late or not at all).
inline std::vector<bool> notAlsoNormal(const std::vector<double> &beats, const std::vector<BeatInfo> &found,
                                       double matchS = 0.05) {
    const auto nearest = [&](double t, double offset, double within) {
        const auto it = std::lower_bound(found.begin(), found.end(), t + offset - within,
                                         [](const BeatInfo &b, double x) { return b.timeS < x; });
        return it != found.end() && it->timeS <= t + offset + within ? static_cast<long>(it - found.begin())
                                                                     : -1L;
    };
    std::vector<double> delays;
    for (double t : beats)
        if (const long k = nearest(t, 0.0, 0.15); k >= 0)
            delays.push_back(found[static_cast<std::size_t>(k)].timeS - t);
    std::sort(delays.begin(), delays.end());
    const double delay = delays.empty() ? 0.0 : delays[delays.size() / 2];
    std::vector<long> match(beats.size(), -1);
    for (std::size_t i = 0; i < beats.size(); ++i) match[i] = nearest(beats[i], delay, matchS);
    std::vector<bool> out(beats.size(), true);
    for (std::size_t i = 1; i < beats.size(); ++i)
        out[i] = match[i] < 0 || match[i - 1] < 0 || match[i] != match[i - 1] + 1 ||
                 !found[static_cast<std::size_t>(match[i])].normal;
    return out;
}

// The same windows over reference beat times (an ECG's R-peaks moved onto the meter's clock),
// through the same window and so the same artefact rule as the meter's beats; when `found` is
// given, the intervals the meter did not find as normal left out too.
inline std::vector<StressReading> referenceReadings(const std::vector<double> &beats,
                                                    const std::vector<StressReading> &at,
                                                    const std::vector<BeatInfo> *found = nullptr) {
    std::vector<bool> flagged(beats.size(), false);
    if (found != nullptr) flagged = notAlsoNormal(beats, *found);
    StressWindow w;
    std::vector<StressReading> out;
    std::size_t i = 1;
    for (const StressReading &r : at) {
        for (; i < beats.size() && beats[i] <= r.timeS; ++i) {
            const bool normal = !flagged[i];
            w.beat(beats[i], 1000.0 * (beats[i] - beats[i - 1]), 1.0, normal);
        }
        out.push_back({r.timeS, w.reading(r.timeS)});
    }
    return out;
}
