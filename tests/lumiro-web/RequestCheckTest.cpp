/*
 * Checks the rules for user names and phase lengths; each check gives an empty text for a good
 * value and a message for a bad one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "lumiro-web/RequestCheck.h"

namespace {

TEST(RequestCheck, UserNamesFitForTheRecordsAndTheEventLog) {
    for (const std::string &good :
         std::initializer_list<std::string>{"ann", "A", "bob_2", "x-y", std::string(32, 'z'), "0123456789"}) {
        EXPECT_EQ(request_check::userNameProblem(good), "") << good;
    }
    // The name with a zero byte is given its length of 4, as the bare literal would end after "an"
    // and pass as good.
    const std::string bad[] = {
        "",
        std::string(33, 'a'),
        "ann/99/99/99",
        "../etc",
        "a b",
        "ann\n",
        "ann\r",
        std::string("an\0n", 4),
        "émile",
        "a.b",
        "a;rm -rf /",
        "ann/",

        "%2e%2e",
        "a\tb",
        "<script>",
        "a\\b",
    };
    for (const auto &name : bad) {
        EXPECT_NE(request_check::userNameProblem(name), "") << name;
    }
    // A name of 33 characters is told apart from a bad character.
    EXPECT_NE(request_check::userNameProblem(std::string(33, 'a')).find("32"), std::string::npos);
}

TEST(RequestCheck, PhasesLastOneSecondToTenMinutes) {
    // Both limits, 1 and 600 seconds, are themselves allowed.
    for (double good : {1.0, 2.5, 600.0}) EXPECT_EQ(request_check::phaseProblem("rest", good), "") << good;
    // NaN is neither below nor above a limit, so a check that only asks for too small or too large
    // would let it pass.
    for (double bad : {0.0, 0.99, -5.0, 600.5, 1e9, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        EXPECT_NE(request_check::phaseProblem("run", bad), "") << bad;
    }
}

}  // namespace
