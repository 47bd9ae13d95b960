#include "ObtainData.h"

#include <unistd.h>

#include <ctime>

#include "ProgramState.h"

namespace {

// Decimal digits of value at p; returns the end. Runs in a tick.
char *formatCount(uint16_t value, char *p) {
    char digits[5];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

}  // namespace

uint16_t toCount(double filtered) {
    // Runs in a tick: plain arithmetic.
    if (!(filtered > 0.0)) return 0;  // negative, zero or NaN
    if (filtered >= 65535.0) return 65535;
    return static_cast<uint16_t>(filtered);
}

ObtainData::ObtainData(ProgramState &state, int out) : state(state), out(out) {}

ObtainData::~ObtainData() {
    stop();
}

void ObtainData::timerEvent() {
    // Runs in a tick (signal handler): no allocation, no lock, one write per line.
    if (state.beg.load() == 0) {
        state.beg.store(1);
        sleep(firstTickWaitSeconds);
    }
    Lumiro &sensor = state.veml6030;
    sensor.als = sensor.getALS();
    sensor.white = sensor.getWhite();

    // A session takes precedence over the configuration phases.
    if (state.isession.load() == 1) {
        filterAndPrint();
        if (state.iuserstress.load() >= stressLevel) {
            state.eventlogtxt.append(state.username, stressLevel, std::time(nullptr));
        }
    } else if (state.iconfig.load() == 1) {
        filterAndPrint();
        state.iuserrest.store(configMark);
    } else if (state.iconfig.load() == 2) {
        filterAndPrint();
        state.iuserrun.store(configMark);
    }
    state.ticks.fetch_add(1);
}

void ObtainData::filterAndPrint() {
    // Runs in a tick: the line is built on the stack and written whole.
    Lumiro &sensor = state.veml6030;
    sensor.als = toCount(state.fir.filter(static_cast<double>(sensor.als)));
    sensor.white = toCount(state.firWhite.filter(static_cast<double>(sensor.white)));

    char line[32];  // two 5-digit counts, three blanks, a line end
    char *p = formatCount(sensor.als, line);
    for (int i = 0; i < 3; ++i) *p++ = ' ';
    p = formatCount(sensor.white, p);
    *p++ = '\n';
    (void)!::write(out, line, static_cast<std::size_t>(p - line));
}
