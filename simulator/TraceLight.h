#pragma once

#include <string>
#include <vector>

#include "simulator/LightSource.h"

// A recorded light trace replayed at a fixed sample rate, each sample held for its period,
// starting over at its end. The whole file is read at set-up, so replay touches no file.
class TraceLight : public LightSource {
public:
    // One lux value per line; blank lines and lines starting with '#' are skipped.
    // Throws std::invalid_argument naming the file (and line) on any fault.
    TraceLight(const std::string &path, double samplesPerSecond);
    double lux(double seconds) const override;

    const std::vector<double> &samples() const { return values; }

private:
    std::vector<double> values;
    double rate;
};
