#include "stressmon/ObtainData.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "protocol/ReadingLine.h"
#include "protocol/Requests.h"
#include "stressmon/ProgramState.h"
#include "tickio/TickOutput.h"
#include "timer/MonotonicClock.h"
#include "veml6030/Veml6030.h"

ObtainData::ObtainData(ProgramState &state, int out) : state(state), out(out) {}

ObtainData::~ObtainData() {
    stop();
}

void ObtainData::timerEvent() {
    // Runs in a tick (signal handler): no allocation, one write per line, no lock but ctime_r's.
    if (state.beg.load() == 0) {
        state.beg.store(1);
        sleep(firstTickWaitSeconds);
    }
    stressmon::Lumiro &sensor = state.veml6030;
    const int64_t before = monotonic::nowNs();
    sensor.als = sensor.getALS();
    sensor.white = sensor.getWhite();
    if (slowReads.outlasted(before, monotonic::nowNs())) {
        disarm();
        slowReads.note();
        _exit(1);
    }

    // A session takes precedence over the configuration phases.
    if (state.isession.load() == protocol::recording::on) {
        filterAndPrint();
        if (state.iuserstress.load() >= ProgramState::stressLevel) {
            state.eventlogtxt.append(state.username, ProgramState::stressLevel, std::time(nullptr));
        }
    } else if (state.iconfig.load() == protocol::phase::rest) {
        filterAndPrint();
        state.iuserrest.store(ProgramState::configMark);
    } else if (state.iconfig.load() == protocol::phase::run) {
        filterAndPrint();
        state.iuserrun.store(ProgramState::configMark);
    }
    state.ticks.fetch_add(1);
}

void ObtainData::filterAndPrint() {
    // Runs in a tick: the line is built on the stack and written whole.
    stressmon::Lumiro &sensor = state.veml6030;
    sensor.als = veml::toCount(state.fir.filter(static_cast<double>(sensor.als)));
    sensor.white = veml::toCount(state.firWhite.filter(static_cast<double>(sensor.white)));

    const auto line = protocol::ReadingLine::format(sensor.als, sensor.white);
    // Nothing is reported: the tick has nowhere safe to say so.
    (void)writeWholeOrNone(out, line.data(), line.size());
}
