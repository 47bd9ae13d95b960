#include "pulsedemo/Lumiro.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "tickio/Diagnostic.h"
#include "tickio/TickOutput.h"
#include "veml6030/Veml6030.h"

namespace pulsedemo {

namespace {

// Runs in a tick: the whole line or none of it. A refused write is dropped, as a lost line must not
// stop the sampling (and there is no descriptor at all when "white.txt" could not be opened).
void emit(int fd, const Lumiro::Line &line) {
    static_cast<void>(writeWholeOrNone(fd, line.data(), line.size()));
}

}  // namespace

Lumiro::Lumiro() = default;

// The timer goes first, so that no tick reaches members already destroyed.
Lumiro::~Lumiro() {
    stop();
}

void Lumiro::initVEML(uint8_t address) {
    // Emptied, and the tick's handle on it; never through a link, which would empty the file it
    // points at. When it cannot be opened the tick's file lines are lost; the console goes on.
    whiteTxt.reset(
        ::open("white.txt", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!whiteTxt.valid()) diagnostic::noteErrno("open white.txt", errno);
    initFilter();
    initbpm();
    sensor = VemlSensor::setUp(address, &std::cout, std::cout);
}

void Lumiro::initFilter() {
    for (BandPass *filter : {&bandPass, &whiteBandPass}) {
        filter->setup(sampleRate, centerFrequency, widthFrequency);
        filter->reset();
    }
}

void Lumiro::initbpm() {
    beatThreshold = 0.0f;
}

void Lumiro::timerEvent() {
    // Runs in a tick (signal handler): no allocation, no lock, each line one write(2).
    const int interruptedErrno = errno;
    tickPeriods = periodsThisTick();
    als = getALS();
    white = getWhite();
    als = veml::toCount(bandPass.filter(als));
    alsLux = static_cast<float>(als) * resolution;
    white = veml::toCount(whiteBandPass.filter(white));
    whiteLux = static_cast<float>(white) * resolution;
    bpm();
    emit(STDOUT_FILENO, tickLine(als, white, whiteLux));
    emit(whiteTxt.get(), whiteLine(white));
    errno = interruptedErrno;
}

void Lumiro::bpm() {
    // Runs in a tick: no allocation, the "BPM: " line in one write(2).
    if (alsLux > beatThreshold && tickCount != 0.0f) {
        // 60 s a minute times the periods a second, over the periods since the last beat. The
        // periods dropped just before this tick belong to the interval too.
        const double periods = static_cast<double>(tickCount) + (tickPeriods - 1);
        newBpm = static_cast<int>(60.0 * sampleRate / periods);
        if (newBpm >= lowestBpm && newBpm <= highestBpm) {
            lastBpm = newBpm;
            tickCount = 0.0f;
            emit(STDOUT_FILENO, bpmLine(lastBpm));
            return;
        }
        if (newBpm < lowestBpm) {
            // Too long since the last beat (a fingertip lifted, say): the next beat is
            // measured from this one, else the detector would never accept a beat again.
            tickCount = 0.0f;
            return;
        }
    }
    tickCount += static_cast<float>(tickPeriods);
}

Lumiro::Line Lumiro::tickLine(uint16_t als, uint16_t white, float whiteLux) {
    // Runs in a tick: built on the stack. The lux value as printf's %g gives it.
    Line line;
    line.number(als).text("   ").number(white).text("   ").general(static_cast<double>(whiteLux)).end();
    return line;
}

Lumiro::Line Lumiro::whiteLine(uint16_t white) {
    // Runs in a tick: built on the stack.
    Line line;
    line.number(white).text(" ").end();
    return line;
}

Lumiro::Line Lumiro::bpmLine(int bpm) {
    // Runs in a tick: built on the stack.
    Line line;
    line.text("BPM: ").number(bpm).end();
    return line;
}

}  // namespace pulsedemo
