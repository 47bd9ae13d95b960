#include "Pause.h"

#include <ctime>

void pauseBriefly() {
    const timespec interval{0, 5L * 1000 * 1000};
    nanosleep(&interval, nullptr);
}
