// empty_timer PERIOD_NS: an empty CppTimer at the period, with a main thread that only sleeps, as
// the floor an idle program's cost is measured against (benchmarks/idle).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "CppTimer.h"

namespace {

class EmptyTimer final : public CppTimer {
public:
    ~EmptyTimer() override { stop(); }
    void timerEvent() override {}
};

}  // namespace

int main(int argc, char *argv[]) {
    const long periodNs = argc == 2 ? std::atol(argv[1]) : 0;
    if (periodNs <= 0) {
        std::fprintf(stderr, "usage: empty_timer PERIOD_NS\n");
        return 2;
    }
    try {
        EmptyTimer timer;
        timer.start(periodNs);
        // Every tick cuts the sleep short, as in the programs.
        for (;;) sleep(100);
    } catch (const char *failure) {
        std::fprintf(stderr, "%s\n", failure);
        return 1;
    }
}
