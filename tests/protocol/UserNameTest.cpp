#include <gtest/gtest.h>

#include <string>

#include "protocol/UserName.h"

namespace {

using namespace protocol::userName;

// A new user is held to the strict rule; a stored name only to what a record can hold, so
// users stored before the strict rule are still found.
TEST(UserName, NewNamesAreStrictStoredNamesAreFoundAsTheyWere) {
    const struct {
        std::string name;
        Fault asNew, asStored;
    } cases[] = {
        {"ann", Fault::none, Fault::none},
        {"x-y_2", Fault::none, Fault::none},
        {std::string(32, 'z'), Fault::none, Fault::none},
        {std::string(33, 'z'), Fault::tooLong, Fault::none},
        {std::string(64, 'z'), Fault::tooLong, Fault::none},
        {std::string(65, 'z'), Fault::tooLong, Fault::tooLong},
        {"Ann-Marie O'Neil 2", Fault::otherCharacter, Fault::none},
        {"émile", Fault::otherCharacter, Fault::none},
        {"", Fault::empty, Fault::empty},
        {"a/50", Fault::separator, Fault::separator},
        {"ann\r", Fault::otherCharacter, Fault::controlCharacter},
        {std::string("a\0b", 3), Fault::otherCharacter, Fault::controlCharacter},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(newNameFault(c.name), c.asNew) << c.name;
        EXPECT_EQ(storedNameFault(c.name), c.asStored) << c.name;
    }
}

}  // namespace
