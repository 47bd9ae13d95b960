#pragma once

#include <vector>

#include "pulsemeter/PulseListener.h"
#include "tests/pulsemeter/Conversion.h"

// Everything the meter reports, for checking.
struct RecordedReport : PulseListener {
    using Beat = BeatInfo;
    std::vector<Beat> beats;
    std::vector<HrvSummary::Figures> hrvs;
    std::vector<double> hrvAt;       // seconds, as `now`
    std::vector<double> noFingerAt;  // seconds; the feeder keeps `now` up to date
    std::vector<double> noPulseAt;
    double now = 0.0;

    void beat(const BeatInfo &b) override { beats.push_back(b); }
    void hrv(const HrvSummary::Figures &f) override {
        hrvs.push_back(f);
        hrvAt.push_back(now);
    }
    void noFinger() override { noFingerAt.push_back(now); }
    void noPulse() override { noPulseAt.push_back(now); }
};

// Feeds conversions to the meter as the program does, keeping the report's clock in step.
template <class Meter>
void feed(Meter &meter, RecordedReport &report, const std::vector<Conversion> &conversions) {
    for (const Conversion &c : conversions) {
        report.now = c.endS;
        meter.add(c.count, c.endS);
    }
}
