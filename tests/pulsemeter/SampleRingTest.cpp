/*
 * Checks that the sample ring hands samples back in order and unchanged, and that it refuses a pop
 * when empty and a push when full.
 */
#include <gtest/gtest.h>

#include "pulsemeter/SampleRing.h"

namespace {

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
    SampleRing ring;
    SampleRing::Sample s;
    EXPECT_FALSE(ring.pop(s));
    uint32_t pushed = 0;
    uint32_t popped = 0;
    // Three times round the ring, half a ring at a time; times beyond 32 bits of nanoseconds.
    for (int round = 0; round < 6; ++round) {
        for (std::size_t i = 0; i < SampleRing::capacity / 2; ++i, ++pushed) {
            ASSERT_TRUE(ring.push({static_cast<uint16_t>(pushed * 7), 5000000000LL + 25000000LL * pushed}));
        }
        while (ring.pop(s)) {
            // The count is cut to 16 bits just as it was when pushed, so the two agree even after
            // the product passes 65535.
            EXPECT_EQ(s.count, static_cast<uint16_t>(popped * 7));
            EXPECT_EQ(s.endNs, 5000000000LL + 25000000LL * popped);
            ++popped;
        }
    }
    EXPECT_EQ(popped, pushed);

    // The ring was drained above, so exactly capacity pushes must fit.
    for (std::size_t i = 0; i < SampleRing::capacity; ++i) ASSERT_TRUE(ring.push({65535, -1}));
    EXPECT_FALSE(ring.push({1, 1}));
    ASSERT_TRUE(ring.pop(s));
    EXPECT_EQ(s.count, 65535);
    EXPECT_EQ(s.endNs, -1);
    EXPECT_TRUE(ring.push({1, 1}));
}

}  // namespace
