// The main loop's feed: times from the end of the first sample, failed reads kept apart, the run
// over at its seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pulsemeter/SampleFeed.h"

namespace {

struct Log : SampleFeed::Sink {
    std::vector<std::string> got;
    void conversion(uint16_t count, double t) override {
        got.push_back(std::to_string(count) + "@" + std::to_string(std::lround(t * 1000.0)));
    }
    void readFailed(double t) override { got.push_back("failed@" + std::to_string(std::lround(t * 1000.0))); }
};

TEST(SampleFeed, TimesCountFromTheFirstSampleAndAFailedReadIsNoCount) {
    SampleRing ring;
    ring.push({400, 5000000000, false});
    ring.push({0, 5020000000, true});
    ring.push({410, 5025000000, false});
    SampleFeed feed(0.0);
    Log log;
    EXPECT_TRUE(feed.drain(ring, log));
    EXPECT_EQ(log.got, (std::vector<std::string>{"400@0", "failed@20", "410@25"}));
    EXPECT_EQ(feed.originNs(), 5000000000);
    // The origin stays with the first sample of the run, drain after drain.
    ring.push({420, 6000000000, false});
    EXPECT_TRUE(feed.drain(ring, log));
    EXPECT_EQ(log.got.back(), "420@1000");
}

TEST(SampleFeed, TheRunEndsAtItsSecondsWithoutTheSampleThatReachesThem) {
    SampleRing ring;
    for (int i = 0; i < 5; ++i) ring.push({static_cast<uint16_t>(i), 1000000000LL + i * 25000000LL, false});
    SampleFeed feed(0.075);
    Log log;
    EXPECT_FALSE(feed.drain(ring, log));
    EXPECT_EQ(log.got, (std::vector<std::string>{"0@0", "1@25", "2@50"}));
}

}  // namespace
