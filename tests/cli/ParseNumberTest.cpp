/*
 * Checks which texts count as a number: blanks around it are dropped, so " \t-3e2\r" gives -300,
 * but anything else left over refuses the whole text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/ParseNumber.h"

namespace {

TEST(ParseNumber, TakesOnlyAWholeFiniteNumber) {
    struct {
        const char *text;
        std::optional<double> number;
    } const cases[] = {{"12.5", 12.5},         {" \t-3e2\r", -300.0}, {"0", 0.0},
                       {"", std::nullopt},     {" \r", std::nullopt}, {"12 13", std::nullopt},
                       {"5x", std::nullopt},   {"inf", std::nullopt}, {"nan", std::nullopt},
                       {"1e999", std::nullopt}};
    // An empty optional never equals one holding 0.0, so "0" cannot be mistaken for a refusal.
    for (const auto &c : cases) EXPECT_EQ(parseNumber(c.text), c.number) << "'" << c.text << "'";
}

}  // namespace
