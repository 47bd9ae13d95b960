#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/pulsemeter/SensorModel.h"

// A light trace through the code the program runs: the simulated chip behind the I2C layer, the
// fingertip set-up, the sampling tick with its conversion clock and ring, and the main loop's
// times, with the monotonic clock stepped from tick to tick instead of the POSIX timer's: minutes
// of recording in a moment, the same conversions every time.
namespace stepped {

// A count and the time its conversion ended, from the first conversion's end.
using Conversion = SensorModel::Conversion;

struct Replay {
    std::vector<Conversion> conversions;  // as the main loop hands them to the meter
    double sampleRate = 0.0;              // of the setting the sensor chose
    std::size_t failedReads = 0;
    std::string fault;  // the sensor's set-up fault, when it had one
};

// The first `seconds` of the meter's time (which starts at the first conversion) of the trace at
// tracePath (125 lux values a second), the chip set up by LUMIRO_SIM's "trace=...,rate=125" and
// the further settings in chip (",clock=1.03,noise=1"). LUMIRO_SIM is put back as it was.
Replay replay(const std::string &tracePath, double seconds, const std::string &chip = "");

}  // namespace stepped
