// The pure pieces behind the control files: control values, following a growing file,
// the status poll and the user records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "ChildProcess.h"
#include "ControlValue.h"
#include "LineReader.h"
#include "OutputCapture.h"
#include "ScratchDir.h"
#include "StatusFile.h"
#include "UserStore.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();

struct ValueCase {
    const char *text;
    ControlValue::Kind kind;
    int32_t value;
};

TEST(ControlValueTest, ReadsTheNumberAtTheStartOfTheText) {
    using K = ControlValue::Kind;
    const ValueCase cases[] = {
        {"1", K::Number, 1},
        {" 1", K::Number, 1},
        {"\t  1", K::Number, 1},
        {"+1", K::Number, 1},
        {"-1", K::Number, -1},
        {"1\r", K::Number, 1},
        {"1 and words", K::Number, 1},
        {"12ab", K::Number, 12},
        {"007", K::Number, 7},
        {"2147483647", K::Number, int32Max},
        {"-2147483648", K::Number, int32Min},
        {"", K::NoNumber, 0},
        {"   ", K::NoNumber, 0},
        {"abc", K::NoNumber, 0},
        {"+", K::NoNumber, 0},
        {"- 1", K::NoNumber, 0},
        {"\r", K::NoNumber, 0},
        {"2147483648", K::OutOfRange, 0},
        {"-2147483649", K::OutOfRange, 0},
        {"99999999999999999999999999", K::OutOfRange, 0},
    };
    for (const auto &c : cases) {
        const ControlValue v = parseControlValue(c.text);
        EXPECT_EQ(v.kind, c.kind) << '"' << c.text << '"';
        if (c.kind == K::Number) {
            EXPECT_EQ(v.value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(LineReaderTest, TakesSuccessiveLinesOnlyOnceTheirLineEndHasArrived) {
    ScratchDir dir;
    const std::string path = dir.file("exit.txt");
    writeFile(path, "ann\n2");
    LineReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.tryLine(line));
    EXPECT_EQ(line, "ann");
    EXPECT_FALSE(reader.tryLine(line)) << "a line without its line end is not taken";
    appendFile(path, "5\r\n7\n");
    ASSERT_TRUE(reader.tryLine(line));
    EXPECT_EQ(line, "25\r") << "nothing is trimmed but the line end";
    EXPECT_EQ(reader.nextLine(), "7");
    EXPECT_FALSE(reader.tryLine(line));
}

TEST(LineReaderTest, WaitsForAFileThatIsNotThereYet) {
    ScratchDir dir;
    const std::string path = dir.file("username.txt");
    LineReader reader(path);
    std::thread frontEnd([&] {
        std::this_thread::sleep_for(100ms);
        writeFile(path, "bo");
        std::this_thread::sleep_for(100ms);
        appendFile(path, "b\n");
    });
    EXPECT_EQ(reader.nextLine(), "bob");
    frontEnd.join();
}

TEST(LineReaderTest, PassesOverLinesWithoutAUsableNumberWithANote) {
    ScratchDir dir;
    const std::string path = dir.file("session.txt");
    writeFile(path, "abc\n99999999999\n\n 7 words\n-3\n");
    LineReader reader(path);
    OutputCapture capturedErr(STDERR_FILENO);
    const int first = reader.nextValue();
    const std::string notes = capturedErr.text();
    EXPECT_EQ(first, 7);
    EXPECT_EQ(reader.nextValue(), -3);
    EXPECT_EQ(splitLines(notes).size(), 3u) << notes;
    EXPECT_THAT(notes, HasSubstr("read " + path + ": no number in line \"abc\""));
    EXPECT_THAT(notes, HasSubstr("beyond the 32-bit range in line \"99999999999\""));
}

TEST(StatusFileTest, PollReadsTheRequestOnTheFirstLine) {
    struct Case {
        const char *text;  // nullptr: no file
        int mode;
    };
    const Case cases[] = {
        {nullptr, 0}, {"0\n", 0}, {"2\n", 2},   {" 2\n", 2}, {"2 words\n1\n", 2},
        {"1\r\n", 1}, {"3\n", 3}, {"-1\n", -1}, {"2", 0},  // not complete yet
        {"", 0},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        if (c.text) writeFile(dir.file("status.txt"), c.text);
        StatusFile status(dir.file("status.txt"));
        EXPECT_EQ(status.poll(), c.mode) << (c.text ? c.text : "(no file)");
    }
}

TEST(StatusFileTest, NotesALineWithoutANumberOnceWhileItStays) {
    ScratchDir dir;
    const std::string path = dir.file("status.txt");
    writeFile(path, "go\n");
    StatusFile status(path);
    OutputCapture capturedErr(STDERR_FILENO);
    EXPECT_EQ(status.poll(), 0);
    EXPECT_EQ(status.poll(), 0);
    writeFile(path, "1\n");
    EXPECT_EQ(status.poll(), 1);
    writeFile(path, "go\n");
    EXPECT_EQ(status.poll(), 0);
    const std::string notes = capturedErr.text();
    EXPECT_EQ(splitLines(notes).size(), 2u) << notes;
    EXPECT_THAT(notes, HasSubstr("read " + path + ": no number in line \"go\""));
}

struct LookupCase {
    const char *name;
    const char *records;  // nullptr: no file
    const char *user;
    std::optional<UserValues> values;
    int otherRecords;
    int notes;  // records of the user passed over, each with a note on standard error
};

void PrintTo(const LookupCase &c, std::ostream *os) {
    *os << c.name;
}

class UserLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(UserLookupTest, FindsTheFirstRecordWhoseNameIsExactlyTheUser) {
    const LookupCase &c = GetParam();
    ScratchDir dir;
    if (c.records) writeFile(dir.file("users.txt"), c.records);
    const UserStore store(dir.file("users.txt"));
    int others = 0;
    OutputCapture capturedErr(STDERR_FILENO);
    const auto values = store.lookup(c.user, [&] { ++others; });
    const auto notes = splitLines(capturedErr.text());
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(others, c.otherRecords);
    ASSERT_EQ(notes.size(), static_cast<std::size_t>(c.notes));
    for (const auto &note : notes) {
        EXPECT_THAT(note, testing::StartsWith("read " + store.path() + ": no three numbers in record \"" +
                                              c.user + "/"));
        EXPECT_THAT(note, testing::EndsWith("\", passed over"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, UserLookupTest,
    testing::Values(
        LookupCase{"SecondRecord", "bob/11/22/33\nann/12/34/56\n", "ann", UserValues{12, 34, 56}, 1, 0},
        LookupCase{"NoRecord", "bob/11/22/33\nann/12/34/56\nalex/10/10/10\n", "zed", std::nullopt, 3, 0},
        LookupCase{"LongerNameIsNotTheUser", "alex/10/10/50\nal/20/30/5\n", "al", UserValues{20, 30, 5}, 1,
                   0},
        LookupCase{"ShorterNameIsNotTheUser", "al/20/30/5\n", "alex", std::nullopt, 1, 0},
        LookupCase{"FirstOfTwo", "ann/12/34/56\nann/99/99/99\n", "ann", UserValues{12, 34, 56}, 0, 0},
        LookupCase{"AnyWidthReadsBack", "ann/0/100/-5\n", "ann", UserValues{0, 100, -5}, 0, 0},
        LookupCase{"CarriageReturnAfterRecord", "ann/12/34/56\r\n", "ann", UserValues{12, 34, 56}, 0, 0},
        LookupCase{"UnreadableRecordPassedOver", "ann/xx/34/56\nann/12/34\nann/1/2/3\n", "ann",
                   UserValues{1, 2, 3}, 0, 2},
        LookupCase{"NoFile", nullptr, "ann", std::nullopt, 0, 0}),
    [](const testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

TEST(UserStoreTest, AppendingCreatesTheFileAndALaterLookupReadsItBack) {
    ScratchDir dir;
    const UserStore store(dir.file("users.txt"));
    ASSERT_TRUE(store.append("ann", {12, 34, 99}));
    ASSERT_TRUE(store.append("bob", {99, 0, 99}));
    EXPECT_EQ(readFile(dir.file("users.txt")), "ann/12/34/99\nbob/99/0/99\n");
    EXPECT_EQ(store.lookup("bob", [] {}), (UserValues{99, 0, 99}));
}

}  // namespace
