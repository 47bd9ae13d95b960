#include "pulsemeter/ProgramSink.h"

void ProgramSink::conversion(uint16_t count, double t) {
    report.readSucceeded();
    meter.add(count, t);
    if (samples != nullptr) samples->add(t, count);
    if (stress != nullptr) stress->at(t);
}

void ProgramSink::readFailed(double /*t*/) {
    // Failed reads are the report's to say; the meter only starts its rhythm again after them.
    report.readFailed();
    meter.readFailed();
}
