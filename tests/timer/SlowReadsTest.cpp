// When a tick's reads outlast its period for long enough to say the bus is too slow.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "timer/SlowReads.h"

namespace {

constexpr long periodNs = 5000000;

struct Reads {
    const char *what;
    int64_t readNs;     // each tick's reads
    int64_t tickNs;     // from one tick to the next
    int64_t stallAtNs;  // one tick's reads this long, once at the start (0: none)
    int ticks;
    bool tooSlow;
};

TEST(SlowReads, ASecondOfReadsThatOutlastThePeriodIsABusTooSlow) {
    const Reads cases[] = {
        {"a 100 kHz bus: half a millisecond a read", 500000, periodNs, 0, 1000, false},
        {"reads just under the period, for ever", periodNs - 1000, periodNs, 0, 1000, false},
        {"a 1 kHz bus: 96 ms a tick, back to back", 96000000, 96000000, 0, 12, true},
        {"the same for less than a second", 96000000, 96000000, 0, 10, false},
        {"a 10 kHz bus: 10 ms a tick", 10000000, 10000000, 0, 101, true},
        {"one stall of 3 s (a stopped process), then fast reads", 500000, periodNs, 3000000000, 10, false},
        {"a stall, then a 1 kHz bus: five slow ticks at least", 96000000, 96000000, 3000000000, 3, false},
        {"a stall, then a 1 kHz bus for a while", 96000000, 96000000, 3000000000, 4, true},
    };
    for (const Reads &c : cases) {
        SCOPED_TRACE(c.what);
        SlowReads slow(periodNs);
        int64_t now = 1000000000;
        bool said = false;
        if (c.stallAtNs > 0) {
            said = slow.outlasted(now, now + c.stallAtNs) || said;
            now += c.stallAtNs;
        }
        for (int i = 0; i < c.ticks; ++i) {
            said = slow.outlasted(now, now + c.readNs) || said;
            now += c.tickNs;
        }
        EXPECT_EQ(said, c.tooSlow);
    }
}

// A fast tick between slow ones starts the second's count again: only an unbroken run of slow
// reads starves the code the ticks interrupt.
TEST(SlowReads, AFastTickStartsTheCountAgain) {
    SlowReads slow(periodNs);
    int64_t now = 0;
    for (int i = 0; i < 200; ++i) {
        const int64_t readNs = i % 8 == 7 ? 100000 : 10000000;
        EXPECT_FALSE(slow.outlasted(now, now + readNs)) << i;
        now += readNs;
    }
}

}  // namespace
