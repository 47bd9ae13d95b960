#pragma once

#include <cstdint>

// One conversion as the main loop hands it to the meter: the count, and when its window ended,
// seconds on the meter's clock.
struct Conversion {
    uint16_t count;
    double endS;
};
