#include "timer/SlowReads.h"

#include "tickio/Diagnostic.h"
#include "tickio/LineBuilder.h"

namespace {

// To a tenth of a millisecond, in integers: "4.4".
template <class Line>
void milliseconds(Line &line, int64_t ns) {
    const int64_t tenths = (ns + 50000) / 100000;
    line.number(tenths / 10).text(".").number(tenths % 10);
}

}  // namespace

bool SlowReads::outlasted(int64_t beforeNs, int64_t afterNs) {
    // Runs in a tick: arithmetic only.
    lastReadsNs = afterNs - beforeNs;
    if (lastReadsNs < periodNs) {
        slowSinceNs = -1;
        slowTicks = 0;
        return false;
    }
    if (slowSinceNs < 0) slowSinceNs = beforeNs;
    if (slowTicks < patienceTicks) ++slowTicks;
    return slowTicks >= patienceTicks && afterNs - slowSinceNs >= patienceNs;
}

void SlowReads::note() {
    // Runs in a tick: the reason built on the stack, one write.
    if (noted) return;
    noted = true;
    LineBuilder<128> reason;
    reason.text("the bus is too slow for the ");
    milliseconds(reason, periodNs);
    reason.text(" ms period: reads took ");
    milliseconds(reason, lastReadsNs);
    reason.text(" ms; stopped");
    diagnostic::note("wiringPiI2CReadReg16", reason.view());
}
