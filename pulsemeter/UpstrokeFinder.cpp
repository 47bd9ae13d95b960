#include "pulsemeter/UpstrokeFinder.h"

bool UpstrokeFinder::add(double band, uint64_t n, double turn, Upstroke &found) {
    bool peak = false;
    if (rising) {
        if (band >= extreme) {
            extreme = band;
            extremeIndex = n;
        } else if (band < extreme - turn) {
            if (haveTrough) {
                found = {trough, troughIndex, extreme, extremeIndex};
                peak = true;
            }
            rising = false;
            extreme = band;
            extremeIndex = n;
        }
    } else {
        if (band <= extreme || n == 0) {
            extreme = band;
            extremeIndex = n;
        } else if (band > extreme + turn) {
            haveTrough = true;
            trough = extreme;
            troughIndex = extremeIndex;
            rising = true;
            extreme = band;
            extremeIndex = n;
        }
    }
    return peak;
}
