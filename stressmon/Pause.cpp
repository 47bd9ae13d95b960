/*
 * Waits up to 5 ms, as long as one sampling period.
 */
#include "stressmon/Pause.h"

#include <ctime>

#include "stressmon/SignalGuard.h"

void pauseBriefly() {
    const timespec interval{0, 5L * 1000 * 1000};
    SignalGuard::sleepLettingTicksIn(interval);
}
