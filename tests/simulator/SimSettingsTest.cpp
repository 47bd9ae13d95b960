/*
 * Turns settings texts into SimSettings and checks the fields that come out, or the refusal. The
 * tests call the parser directly with literal text, so no chip, bus or environment variable is
 * involved and they can run in any order. Accepted text comes back as a filled-in value; refused
 * text raises std::invalid_argument, whose message must point to the fault. The numbers compared
 * are stored as parsed, with no arithmetic on them, so exact equality is meant even for doubles.
 */
#include <gtest/gtest.h>

#include <string>

#include "simulator/SimSettings.h"

namespace {

// A single word that is no key just switches the simulation on, and spaces around it are ignored.
// A changed default has to be changed here too.
TEST(SimSettings, ValuesWithoutSettingsMeanTheDefaults) {
    for (const char *text : {"1", "yes", " on "}) {
        const SimSettings s = SimSettings::parse(text);
        EXPECT_EQ(s.lux, 1000.0) << text;
        EXPECT_EQ(s.bpm, 72.0);
        EXPECT_EQ(s.depth, 0.02);
        EXPECT_EQ(s.white, 1.2);
        EXPECT_EQ(s.noise, 0.0);
        EXPECT_EQ(s.seed, 1u);
        EXPECT_EQ(s.trace, "");
        EXPECT_EQ(s.rate, 125.0);
        EXPECT_EQ(s.clock, 1.0);
        EXPECT_EQ(s.wander, 0.0);
        EXPECT_EQ(s.bus, 0.0) << "transfers take no time unless asked";
        EXPECT_FALSE(s.failSetup || s.failRead || s.failWrite);
    }
}

TEST(SimSettings, ReadsEveryKey) {
    // Spaces around a setting are dropped, as in " depth=0 ", but a space inside a value stays:
    // the two literals join to the path "/tmp/a b.txt".
    const SimSettings s = SimSettings::parse(
        "lux=250.5,bpm=60, depth=0 ,white=2,noise=3.5,seed=18446744073709551615,trace=/tmp/a "
        "b.txt,rate=30,fail=read+write,clock=1.03,wander=0.005,bus=400000");
    EXPECT_EQ(s.lux, 250.5);
    EXPECT_EQ(s.bpm, 60.0);
    EXPECT_EQ(s.depth, 0.0);
    EXPECT_EQ(s.white, 2.0);
    EXPECT_EQ(s.noise, 3.5);
    // The largest 64-bit value. Reading it through a double would round it, so this shows that the
    // seed is parsed as a whole number.
    EXPECT_EQ(s.seed, 18446744073709551615u);
    EXPECT_EQ(s.trace, "/tmp/a b.txt");
    EXPECT_EQ(s.rate, 30.0);
    EXPECT_EQ(s.clock, 1.03);
    EXPECT_EQ(s.wander, 0.005);
    EXPECT_EQ(s.bus, 400000.0);
    EXPECT_FALSE(s.failSetup);
    EXPECT_TRUE(s.failRead);
    EXPECT_TRUE(s.failWrite);
    EXPECT_TRUE(SimSettings::parse("fail=setup").failSetup);

    // A trailing s makes the amount a time, which may have a fraction; without it the amount is a
    // count of transfers. failEnds tells a fault with an end from one that lasts for good.
    const SimSettings timed = SimSettings::parse("fail=read,failafter=2.5s,failfor=40");
    EXPECT_EQ(timed.failAfter.amount, 2.5);
    EXPECT_TRUE(timed.failAfter.inSeconds);
    EXPECT_TRUE(timed.failEnds);
    EXPECT_EQ(timed.failFor.amount, 40.0);
    EXPECT_FALSE(timed.failFor.inSeconds);
    EXPECT_FALSE(SimSettings::parse("fail=read").failEnds);

    const SimSettings stressed = SimSettings::parse("hrv=45,stressat=120,stressfor=60");
    EXPECT_EQ(stressed.hrv, 45.0);
    EXPECT_EQ(stressed.stressAt, 120.0);
    EXPECT_EQ(stressed.stressFor, 60.0);
    // A negative time stands for no stress asked for, which is why the key itself refuses negative
    // values.
    EXPECT_LT(SimSettings::parse("1").stressAt, 0.0);
}

TEST(SimSettings, MalformedSettingsAreRefusedNamingTheSetting) {
    // Some rows differ from accepted text by little: "lux" alone is a known key without a value,
    // not a switch-on word, and "on,off" is two settings. A semicolon does not separate, so
    // "5;bpm=60" is taken as the value of lux. 1e999 overflows a double and counts as no number.
    struct {
        const char *text;
        const char *named;  // part of the message
    } const cases[] = {
        {"lux", "missing value"},
        {"lux=", "missing value"},
        {"lux=bright", "lux=bright"},
        {"lux=-1", "negative"},
        {"lux=nan", "not a number"},
        {"lux=1e999", "not a number"},
        {"lux=5,", "expected key=value"},
        {"colour=red", "unknown key"},
        {"lux=1,lux=2", "given twice"},
        {"bpm=0", "above 0"},
        {"depth=1.5", "from 0 to 1"},
        {"white=-0.1", "negative"},
        {"noise=-2", "negative"},
        {"seed=-1", "whole number"},
        {"seed=1.5", "whole number"},
        {"rate=0", "above 0"},
        {"fail=setup+disk", "faults are"},
        {"fail=", "missing value"},
        {"lux=5;bpm=60", "lux=5;bpm=60"},
        {"lux:500", "expected key=value"},
        {"lux 500", "expected key=value"},
        {"bpm,lux", "expected key=value"},
        {"lux500", "expected key=value"},
        {"trace\t/tmp/a", "expected key=value"},
        {"on,off", "expected key=value"},
        // Numbers beyond any real use, which would overflow the chip's conversions.
        {"rate=1e308", "at most 1000000"},
        {"lux=1e7", "at most 1000000"},
        {"bpm=601", "at most 600"},
        {"white=1e300", "at most 100"},
        {"noise=1e9", "at most 65535"},
        {"failafter=2", "none is given"},
        {"fail=read,failafter=-1s", "seconds"},
        {"fail=read,failafter=2.5", "seconds"},
        {"fail=read,failfor=1e7s", "seconds"},
        {"fail=read,failafter=x", "seconds"},
        {"clock=0.4", "from 0.5 to 2"},
        {"clock=fast", "not a number"},
        {"wander=0.2", "from 0 to 0.1"},
        {"wander=-0.01", "from 0 to 0.1"},
        {"bus=0", "from 1000 to 1000000"},
        {"bus=3400000", "(Hz)"},
        {"hrv=400", "from 0 to 300"},
        {"stressat=-5", "negative"},
        {"stressfor=0", "above 0"},
        {"stressfor=60", "none is given"},
        {"trace=/tmp/a.txt,stressat=10", "a trace replaces it"},
    };
    for (const auto &c : cases) {
        try {
            SimSettings::parse(c.text);
            // Reached only when parse returned instead of throwing. The failure is not fatal, so
            // the remaining rows still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::invalid_argument &e) {
            // Only part of the message is compared, so its wording may change around that part.
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

}  // namespace
