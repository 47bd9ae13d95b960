// empty_timer PERIOD_NS [READS]: an empty CppTimer at the period, with a main thread that only
// sleeps, as the floor an idle program's cost is measured against (benchmarks/idle). With READS,
// each tick makes that many sensor reads and nothing else, so the floor holds the (simulated)
// chip's cost too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "i2c/wiringPiI2C.h"
#include "simulator/SimBusProvider.h"
#include "timer/CppTimer.h"
#include "veml6030/Veml6030.h"

namespace {

class EmptyTimer final : public CppTimer {
public:
    EmptyTimer(int fd, int reads) : fd(fd), reads(reads) {}
    ~EmptyTimer() override { stop(); }
    void timerEvent() override {
        // Runs in a tick: the reads alone.
        for (int i = 0; i < reads; ++i) static_cast<void>(wiringPiI2CReadReg16(fd, veml::ALS));
    }

private:
    int fd;
    int reads;
};

}  // namespace

int main(int argc, char *argv[]) {
    const long periodNs = argc >= 2 ? std::atol(argv[1]) : 0;
    const int reads = argc == 3 ? std::atoi(argv[2]) : 0;
    if (periodNs <= 0 || argc > 3 || reads < 0) {
        std::fprintf(stderr, "usage: empty_timer PERIOD_NS [READS]\n");
        return 2;
    }
    SimBusProvider::plugIn();  // LUMIRO_SIM, as the programs' sensors take it
    const int fd = reads > 0 ? wiringPiI2CSetup(veml::ADDRESS) : -1;
    if (reads > 0 && fd < 0) return 1;
    // Powered on at 100 ms and gain 1, as stressmon's start-up leaves it.
    if (reads > 0 && wiringPiI2CWriteReg16(fd, veml::ALS_CONF, 0) < 0) return 1;
    try {
        EmptyTimer timer(fd, reads);
        timer.start(periodNs);
        // Every tick cuts the sleep short, as in the programs.
        for (;;) sleep(100);
    } catch (const char *failure) {
        std::fprintf(stderr, "%s\n", failure);
        return 1;
    }
}
