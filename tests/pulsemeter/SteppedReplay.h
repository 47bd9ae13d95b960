#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pulsemeter/SampleFeed.h"
#include "tests/pulsemeter/Conversion.h"
#include "tests/pulsemeter/RecordedReport.h"

// Light through the code the program runs: the simulated chip behind the I2C layer, the
// fingertip set-up, the sampling tick with its conversion clock and ring, and the main loop's
// feed, with the monotonic clock stepped from tick to tick instead of the POSIX timer's: minutes
// of recording in a moment, the same conversions every time.
namespace stepped {

// A count and the time its conversion ended, from the first conversion's end.
using Conversion = ::Conversion;

struct Replay {
    // Everything the main loop handed on, in its order: a count, or a read the bus failed.
    struct Reading {
        uint16_t count;
        double t;  // the meter's time, s
        bool failed;
    };
    std::vector<Reading> readings;
    std::vector<Conversion> conversions;  // the readings that were counts
    double sampleRate = 0.0;              // of the setting the sensor chose
    // The light's time (seconds since the chip was set up, as the trace and LUMIRO_SIM's faults
    // count it) at the meter's time 0: the set-up, the lead and the first conversion.
    double lightAtStartS = 0.0;
    std::string fault;  // the sensor's set-up fault, when it had one

    std::size_t failedReads() const { return readings.size() - conversions.size(); }
};

// The program held up, as a busy machine or a stop and continue holds it: no tick runs from
// atS for forS (the light's time), then one at once, as the timer's pending signal comes, and
// the ticks go on at their pace.
struct Stall {
    double atS;
    double forS;
};

// The first `seconds` of the meter's time of LUMIRO_SIM's settings. The program starts leadS
// after the chip was powered (the light has run that long against the windows), and is held up
// for the stalls (in their order). LUMIRO_SIM is put back as it was.
Replay replaySim(const std::string &settings, double seconds, double leadS = 0.0,
                 const std::vector<Stall> &stalls = {});

// The trace at tracePath (125 lux values a second), the chip set up by "trace=...,rate=125" and
// the further settings in chip (",clock=1.03,noise=1").
Replay replay(const std::string &tracePath, double seconds, const std::string &chip = "", double leadS = 0.0);

// Light of our own making, lux against the seconds since the chip was set up, written into dir
// as a trace of a thousand values a second; chip and stalls as above.
Replay replayLight(const std::function<double(double)> &lux, double seconds, const std::string &dir,
                   const std::string &chip = "", double leadS = 0.0, const std::vector<Stall> &stalls = {});

// Hands the readings to a sink in their order, as the program's feed hands them on: the one
// loop every replay goes through. The program's own sink (ProgramSink: the meter, the report,
// the stress session's readings as they fall due) takes them as it takes the chip's.
void feed(SampleFeed::Sink &sink, const Replay &replay);

// Hands the readings to the meter as the program's feed does, the report's clock in step.
template <class Meter>
void feed(Meter &meter, RecordedReport &report, const Replay &replay) {
    class ToMeter : public SampleFeed::Sink {
    public:
        ToMeter(Meter &meter, RecordedReport &report) : meter(meter), report(report) {}
        void conversion(uint16_t count, double t) override {
            report.now = t;
            meter.add(count, t);
        }
        void readFailed(double /*t*/) override { meter.readFailed(); }

    private:
        Meter &meter;
        RecordedReport &report;
    } sink(meter, report);
    feed(sink, replay);
}

// The meter's report of the replay, a meter of the replay's sample rate fed as above; its times
// are the meter's, or the light's when onLightClock.
RecordedReport metered(const Replay &replay, bool onLightClock = false);

}  // namespace stepped
