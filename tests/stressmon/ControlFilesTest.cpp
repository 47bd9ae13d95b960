// The pure pieces behind the control files: control values, following a growing file,
// the status poll and the user records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "protocol/ControlValue.h"
#include "stressmon/LineReader.h"
#include "stressmon/StatusFile.h"
#include "stressmon/UserStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScratchDir.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

using protocol::ControlValue;
using protocol::parseControlValue;

// The ends of the range a control value may take. The table below tries both limits and the next
// number past each: 2147483647 is still a Number, 2147483648 is OutOfRange and not wrapped or
// clipped.
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();

struct ValueCase {
    const char *text;
    ControlValue::Kind kind;
    int32_t value;
};

TEST(ControlValueTest, ReadsTheNumberAtTheStartOfTheText) {
    using K = ControlValue::Kind;
    // Blanks and one sign may come before the digits, and whatever follows the digits is ignored:
    // "12ab" gives 12. A blank between sign and digits leaves no number, so "- 1" is NoNumber and
    // not -1.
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
        // The value counts only when there is a number; the 0 in the other rows is a filler that
        // is not compared.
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
    // The bytes complete the "2" that was refused above: the next line is "25\r", not "5\r", so a
    // failed tryLine must not use up the part it has seen. The 7 arrives in the same write and
    // stays for the call after.
    appendFile(path, "5\r\n7\n");
    ASSERT_TRUE(reader.tryLine(line));
    EXPECT_EQ(line, "25\r") << "nothing is trimmed but the line end";
    EXPECT_EQ(reader.nextLine(), "7");
    EXPECT_FALSE(reader.tryLine(line));
}

TEST(LineReaderTest, WaitsForAFileThatIsNotThereYet) {
    ScratchDir dir;
    const std::string path = dir.file("username.txt");
    // The reader is made before its file exists; a missing file is something to wait for, not an
    // error.
    LineReader reader(path);
    std::thread frontEnd([&] {
        std::this_thread::sleep_for(100ms);
        // The wait has two stages: first there is no file, then a line without its end. A reader
        // that returned as soon as the file appeared would give "bo".
        writeFile(path, "bo");
        std::this_thread::sleep_for(100ms);
        appendFile(path, "b\n");
    });
    EXPECT_EQ(reader.nextLine(), "bob");
    // The thread uses path by reference and must end before the test does; a std::thread destroyed
    // while still joinable terminates the program. The check above is an EXPECT, so a failure
    // there still gets here.
    frontEnd.join();
}

TEST(LineReaderTest, PassesOverLinesWithoutAUsableNumberWithANote) {
    ScratchDir dir;
    const std::string path = dir.file("session.txt");
    // Three lines have no usable number: "abc", one beyond 32 bits, and the empty one. The first
    // nextValue passes over all three, with a note for each, and returns the 7 of " 7 words"; the
    // second finds -3 at once.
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
    // Only the first line counts: "2 words\n1\n" is 2. The poll does not judge the number, so 3
    // and -1 come back as they are. 0 is also the answer for no file, an empty file and a first
    // line whose end has not arrived.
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
    // A good line in between ends the silence: the same "go" written again afterwards is noted
    // anew. Four polls, three of them on "go", thus give two notes.
    writeFile(path, "1\n");
    EXPECT_EQ(status.poll(), 1);
    writeFile(path, "go\n");
    EXPECT_EQ(status.poll(), 0);
    const std::string notes = capturedErr.text();
    EXPECT_EQ(splitLines(notes).size(), 2u) << notes;
    EXPECT_THAT(notes, HasSubstr("read " + path + ": no number in line \"go\""));
}

struct LookupCase {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique and made of
    // letters, digits and underscores only.
    const char *name;
    const char *records;  // nullptr: no file
    const char *user;
    std::optional<UserValues> values;
    // Records of other users, counted through lookup's callback: 1 where bob stands before ann, 3
    // in NoRecord. The user's own unreadable records are not among them; they count under notes.
    int otherRecords;
    int notes;  // records of the user passed over, each with a note on standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LookupCase. Without it a failing case would be printed as the raw bytes of the struct.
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
    // The count is exact, so the cases with 0 also check that lookup keeps quiet; a missing file
    // is simply a store without records and gets no note.
    ASSERT_EQ(notes.size(), static_cast<std::size_t>(c.notes));
    for (const auto &note : notes) {
        EXPECT_THAT(note, testing::StartsWith("read " + store.path() + ": no three numbers in record \"" +
                                              c.user + "/"));
        EXPECT_THAT(note, testing::EndsWith("\", passed over"));
    }
}

// The al and alex cases go both ways, so that comparing only the beginning of a name fails in one
// of them. In UnreadableRecordPassedOver "ann/xx/34/56" has a part that is no number and
// "ann/12/34" has one too few; the search goes on to the third record instead of giving up.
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
    // The parentheses keep the macro from taking the commas inside the braces for the ends of its
    // arguments.
    EXPECT_EQ(store.lookup("bob", [] {}), (UserValues{99, 0, 99}));
}

}  // namespace

namespace {

// Standard error while f runs.
template <class F>
std::string notesOf(F f) {
    // The capture lasts as long as this call, and its text is taken before it ends. A failed
    // ASSERT inside f returns from f only; the test itself goes on.
    OutputCapture capturedErr(STDERR_FILENO);
    f();
    return capturedErr.text();
}

// Every line the reader gives until it finds none.
std::vector<std::string> linesNow(LineReader &reader) {
    // Unlike nextLine this does not wait: it stops at the first line that is missing or not
    // complete yet.
    std::vector<std::string> lines;
    std::string line;
    while (reader.tryLine(line)) lines.push_back(line);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReaderTest, ALineOverTheCapIsPassedOverOnceShortenedAndTheNextOneIsRead) {
    ScratchDir dir;
    const std::string path = dir.file("exit.txt");
    const std::string huge(LineReader::lineCap * 50, 'x');
    writeFile(path, "1\n" + huge);
    LineReader reader(path);
    std::string notes = notesOf([&] { EXPECT_EQ(linesNow(reader), Lines{"1"}); });
    // Still in the long line: more of it comes, then its end and a good line.
    appendFile(path, huge);
    notes += notesOf([&] { EXPECT_EQ(linesNow(reader), Lines{}); });
    // "tail" is the end of the long line and must go with it. A reader that dropped the first
    // bytes and forgot that it was still inside the line would give "tail" as a line of its own.
    appendFile(path, "tail\n2\n");
    notes += notesOf([&] { EXPECT_EQ(linesNow(reader), Lines{"2"}); });
    // The notes of all three rounds together: one long line is one note, however many reads it
    // takes to get past it.
    ASSERT_EQ(splitLines(notes).size(), 1u) << notes;
    EXPECT_THAT(notes, HasSubstr("read " + path + ": line longer than 4096 bytes, passed over: \"xxxx"));
    EXPECT_LT(notes.size(), 200u) << "the note shows the line shortened";

    // A long line that arrives whole with its line end is passed over just the same.
    writeFile(dir.file("whole.txt"), std::string(LineReader::lineCap + 1, 'w') + "\n4\n");
    LineReader whole(dir.file("whole.txt"));
    notes = notesOf([&] { EXPECT_EQ(linesNow(whole), Lines{"4"}); });
    EXPECT_EQ(splitLines(notes).size(), 1u) << notes;

    // Exactly at the cap a line is still a line.
    writeFile(dir.file("cap.txt"), std::string(LineReader::lineCap, 'y') + "\n");
    LineReader atCap(dir.file("cap.txt"));
    // The line end does not count towards the cap: this file holds lineCap + 1 bytes and its line
    // is still given.
    EXPECT_EQ(linesNow(atCap), Lines{std::string(LineReader::lineCap, 'y')});
}

// A note quotes 16 bytes at most, escaped: a line of a file it should not have read gives little
// away, and no byte of it can change the terminal or the log that shows the note.
TEST(LineReaderTest, NotesShowLinesShortenedAndEscaped) {
    // The explicit length of 6 keeps the zero byte, at which the literal would otherwise end.
    // Quote and backslash are escaped too, so a quoted line cannot seem to end early or imitate an
    // escape. A line of over 16 bytes is cut and its full size added.
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {"abc", "abc"},
        {std::string("a\0b\rc\x7f", 6), "a\\x00b\\x0dc\\x7f"},
        {"j\xfcrgen \"\\", "j\\xfcrgen \\x22\\x5c"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string(100, 'z'), std::string(16, 'z') + "... (100 bytes)"},
        {"root:$y$j9T$abcdefghijklmnop:19000:0:99999:7:::", "root:$y$j9T$abcd... (47 bytes)"},
    };
    for (const auto &c : cases) EXPECT_EQ(shownLine(c.line), c.shown);
}

TEST(LineReaderTest, AnythingButARegularFileIsRefusedOnceWithoutBlocking) {
    ScratchDir dir;
    // Each would hang or fail a plain reader in its own way: opening a fifo without a writer
    // blocks, /dev/zero never ends and never has a line end, and a folder opens but cannot be
    // read.
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"fifo", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"/dev/zero", [](const std::string &) {}},
        {"folder", [](const std::string &p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A name with a leading slash is used as it stands, and its make has nothing to do; the
        // others are created in the scratch folder.
        const std::string path = c.name[0] == '/' ? std::string(c.name) : dir.file(c.name);
        c.make(path);
        std::string notes = notesOf([&] {
            LineReader reader(path);
            // Three rounds on the same reader, while the exact comparison below allows a single
            // note: the refusal is remembered.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(linesNow(reader), Lines{});
        });
        EXPECT_EQ(notes, "open " + path + ": not a regular file, refused\n");
    }
}

// In a folder others may write, a control file planted as a link would have the program read,
// and quote in its notes, any file it may read (status.txt to /etc/shadow showed its first
// bytes): a link is refused once, whatever it points at, and nothing of the target is shown.
TEST(LineReaderTest, AControlFileThatIsALinkIsRefusedAndNothingOfItsTargetShown) {
    ScratchDir dir;
    writeFile(dir.file("secret"), "root:$y$j9T$secretsecret:19000:0:99999:7:::\n");
    // The relative target is resolved from the link's own folder, so it reaches the file written
    // above.
    for (const char *target : {"secret", "/dev/zero"}) {
        SCOPED_TRACE(target);
        const std::string path = dir.file("status.txt");
        ::unlink(path.c_str());
        // symlink() fails when the name is taken, so the link of the round before is removed
        // first; in the first round there is none, and the result of unlink() does not matter.
        ASSERT_EQ(::symlink(target, path.c_str()), 0);
        std::string notes = notesOf([&] {
            // Three polls give one note, and the LineReader, an object of its own, gives the
            // second. A refused file reads as no request, 0.
            StatusFile status(path);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(status.poll(), 0);
            LineReader reader(path);
            EXPECT_EQ(linesNow(reader), Lines{});
        });
        EXPECT_EQ(notes, "open " + path + ": a symbolic link, refused\nopen " + path +
                             ": a symbolic link, refused\n");
    }
}

// The front-end's file changes under the reader; each change is said and the reader goes on
// from the new start, never from the old offset in the new text.
TEST(LineReaderTest, ATruncatedRewrittenOrReplacedFileIsReadFromItsNewStart) {
    struct Case {
        const char *name;
        void (*change)(const std::string &path);
        const char *what;
    };
    // The old text has 10 bytes. The 2 bytes of "3\n" show a truncation by size alone, but the 12
    // of "dave\nerin\n3\n" look like an append, so the reader has to notice that the text before
    // its offset is different. The last two cases also leave "3\n" at the path, but in a new file,
    // and the note must tell this from a truncation.
    const Case cases[] = {
        {"truncated", [](const std::string &p) { writeFile(p, "3\n"); }, "truncated"},
        {"rewritten longer", [](const std::string &p) { writeFile(p, "dave\nerin\n3\n"); }, "rewritten"},
        {"rewritten same size", [](const std::string &p) { writeFile(p, "bob\nxxxx\n3\n"); }, "rewritten"},
        {"replaced by rename",
         [](const std::string &p) {
             writeFile(p + ".new", "3\n");
             ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
         },
         "replaced"},
        {"deleted and written anew",
         [](const std::string &p) {
             ASSERT_EQ(::unlink(p.c_str()), 0);
             writeFile(p, "3\n");
         },
         "replaced"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("username.txt");
        writeFile(path, "ann\ncarol\n");
        LineReader reader(path);
        // Both lines have to be read before the change: only then does the reader hold an offset
        // that is wrong for the new text.
        EXPECT_EQ(linesNow(reader), (Lines{"ann", "carol"}));
        c.change(path);
        const std::string notes = notesOf([&] {
            const Lines lines = linesNow(reader);
            // front() and back() are undefined on an empty vector, hence an ASSERT here.
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.front(), "ve");
            // Each new text ends in "3", so this shows that the reader got through to its end.
            EXPECT_EQ(lines.back(), "3");
        });
        EXPECT_EQ(notes, "read " + path + ": file " + c.what + ", read from its start\n");
    }
}

TEST(LineReaderTest, AppendsAndAFileThatVanishesAreNotChanges) {
    ScratchDir dir;
    const std::string path = dir.file("session.txt");
    writeFile(path, "1\n");
    LineReader reader(path);
    const std::string notes = notesOf([&] {
        EXPECT_EQ(linesNow(reader), Lines{"1"});
        // The text already read stays as it was, so the reader goes on behind it and gives only
        // the new line.
        appendFile(path, "0\n");
        EXPECT_EQ(linesNow(reader), Lines{"0"});
        ASSERT_EQ(::unlink(path.c_str()), 0);
        // A file that is gone is treated like one not there yet: no line, no note.
        EXPECT_EQ(linesNow(reader), Lines{});
    });
    EXPECT_EQ(notes, "");
}

TEST(UserStoreTest, NamesThatCannotHaveARecordAreRefused) {
    // A slash separates the fields of a record, so no name may hold one; control characters, with
    // "\r", tab and the zero byte among them, are refused as well. Space, hyphen and apostrophe
    // are fine, and a name of exactly nameCap bytes is the longest allowed.
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"ann", true},
        {"Ann-Marie O'Neil 2", true},
        {std::string(UserStore::nameCap, 'n'), true},
        {"", false},
        {"/", false},
        {"a/50", false},
        {"ann\r", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {std::string(UserStore::nameCap + 1, 'n'), false},
        {std::string(10000, 'n'), false},
    };
    // nameProblem gives nullptr for a usable name. The message goes through shownLine because some
    // of these names hold control bytes or are 10000 bytes long.
    for (const auto &c : cases)
        EXPECT_EQ(UserStore::nameProblem(c.name) == nullptr, c.ok) << shownLine(c.name);
}

TEST(UserStoreTest, ARecordAfterALastLineWithoutItsEndStartsOnALineOfItsOwn) {
    ScratchDir dir;
    // No line end after bob's record. Appended directly, the text would run on as
    // "bob/11/22/33ann/99/99/99" and neither user could be found, so append has to supply the
    // missing end first.
    writeFile(dir.file("users.txt"), "bob/11/22/33");
    const UserStore store(dir.file("users.txt"));
    ASSERT_TRUE(store.append("ann", {99, 99, 99}));
    EXPECT_EQ(readFile(dir.file("users.txt")), "bob/11/22/33\nann/99/99/99\n");
    EXPECT_EQ(store.lookup("ann", [] {}), (UserValues{99, 99, 99}));
    EXPECT_EQ(store.lookup("bob", [] {}), (UserValues{11, 22, 33}));
}

TEST(UserStoreTest, ALookupOfAFileThatCannotBeReadSaysSo) {
    ScratchDir dir;
    const std::string path = dir.file("users.txt");
    // A folder in the file's place cannot be read by anyone, whereas permission bits would not
    // stop a test run as root.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    const UserStore store(path);
    std::optional<UserValues> found;
    const std::string notes = notesOf([&] { found = store.lookup("ann", [] {}); });
    // The result is the same as for a user without a record; only the note tells the two apart.
    EXPECT_EQ(found, std::nullopt);
    EXPECT_EQ(notes, "open " + path + ": not a regular file, refused\n");
}

TEST(UserStoreTest, ARecordThatDoesNotFitIsTakenBackWholeAndSaid) {
    ScratchDir dir;
    const std::string path = dir.file("users.txt");
    std::string records;
    // 300 records of 13 bytes are 3900 bytes, which makes the limit below 3907.
    for (int i = 0; i < 300; ++i) records += "bob/11/22/33\n";
    writeFile(path, records);
    const UserStore store(path);
    std::string notes;
    {
        // Room for 7 more bytes: half of carol's record (the limit holds for the captured
        // standard error too, whose short note stays below it).
        const FileSizeLimit full(records.size() + 7);
        // Carol's record is 15 bytes with its line end, so the write breaks off after 7, at
        // "carol/9". The limit ends with this block, and the append for dave further down runs
        // without it.
        notes = notesOf([&] { EXPECT_FALSE(store.append("carol", {99, 99, 99})); });
    }
    // Byte for byte as before: the part that did get written is removed, or a broken record of
    // carol would stay in the file.
    EXPECT_EQ(readFile(path), records);
    // "File too large" is the system's text for EFBIG, the error of a write past the file size
    // limit.
    EXPECT_EQ(notes, "write " + path + ": File too large, record of carol not stored\n");
    ASSERT_TRUE(store.append("dave", {99, 99, 99}));
    // Dave's record follows the last whole one directly, with no blank line or remnant between
    // them.
    EXPECT_EQ(readFile(path), records + "dave/99/99/99\n");
}

}  // namespace
