// The station's spool file: what it keeps comes back after a reopen (as after a kill), a torn
// last record is cut off without harming the ones before it, and the file does not grow without
// bound while messages come and go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lab/PahoRecord.h"
#include "lab/SpoolFile.h"
#include "tests/support/ScratchDir.h"

namespace {

// A missing file counts as 0 bytes, the same as an empty one.
uint64_t sizeOnDisc(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The marker text tells a missing key from a record that was stored without data.
std::string dataOf(const SpoolFile &spool, const std::string &key) {
    std::string data;
    return spool.get(key, data) ? data : "<none>";
}

}  // namespace

TEST(SpoolFile, KeepsWhatWasPutOverAReopen) {
    ScratchDir dir;
    const std::string path = dir.file("s.spool");
    {
        // The inner scope closes this spool before the file is opened again below, so what is
        // checked there has come from disc.
        SpoolFile spool(path);
        spool.put("c-1", {"head|", "payload one"});
        spool.put("c-2", {"two"});
        spool.put("c-3", {"three"});
        spool.remove("c-1");
        // Replaces the whole value of c-2. The pieces are stored joined, so it reads back as "two,
        // again".
        spool.put("c-2", {"two, ", "again"});
        // Removing an unknown key must neither fail nor disturb the count.
        spool.remove("no-such-key");
        spool.put("empty", {});
        // Left are c-2, counted once though put twice, c-3 and the record without data.
        EXPECT_EQ(spool.size(), 3u);
    }
    SpoolFile again(path);
    EXPECT_EQ(again.tornBytes(), 0u);
    EXPECT_EQ(again.keys(), (std::vector<std::string>{"c-2", "c-3", "empty"}));
    EXPECT_EQ(dataOf(again, "c-2"), "two, again");
    EXPECT_EQ(dataOf(again, "c-3"), "three");
    EXPECT_EQ(dataOf(again, "empty"), "");
    EXPECT_FALSE(again.contains("c-1"));
    // Walked in key order, as the station sends its messages oldest first.
    std::string key, data;
    ASSERT_TRUE(again.next("", key, data));
    EXPECT_EQ(key, "c-2");
    ASSERT_TRUE(again.next("c-2", key, data));
    EXPECT_EQ(key + "=" + data, "c-3=three");
    // The key given need not exist: "c-25" sorts between "c-2" and "c-3", so the walk goes on at
    // c-3. A message removed during a walk therefore does not break it.
    ASSERT_TRUE(again.next("c-25", key, data));
    EXPECT_EQ(key, "c-3");
    EXPECT_FALSE(again.next("empty", key, data));
    again.clear();
    // Opened by a second object while the first still lives, so clear() must have reached the file
    // and not just the memory.
    EXPECT_EQ(SpoolFile(path).size(), 0u);
}

// The child begins with c-0 on disc and leaves by _exit(), so the parent sees just what had
// reached the file by then. The removals of c-1 and c-0 are followed by the put of s-7 and have
// taken effect; the removal of c-2 has nothing after it and is lost, which leaves c-2 and s-7.
TEST(SpoolFile, AKilledStationFindsEveryPutAndAtWorstARemovedOneAgain) {
    ScratchDir dir;
    const std::string path = dir.file("s.spool");
    { SpoolFile(path).put("c-0", {"from the run before"}); }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a kill -9 would end it: no destructor runs.
        SpoolFile spool(path);
        spool.put("c-1", {"one"});
        spool.put("c-2", {"two"});
        spool.remove("c-1");
        spool.remove("c-0");
        spool.put("s-7", {"two, in flight"});
        spool.remove("c-2");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // With another ending the child did not get through all its calls, and the keys found below
    // would prove nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The last removal had not been written: its message would go twice, never not at all.
    EXPECT_EQ(SpoolFile(path).keys(), (std::vector<std::string>{"c-2", "s-7"}));
    {
        SpoolFile spool(path);
        // This time the destructor runs, and the last removal does reach the file.
        spool.remove("c-2");
    }
    EXPECT_EQ(SpoolFile(path).keys(), std::vector<std::string>{"s-7"});
}

TEST(SpoolFile, ATornLastRecordIsCutOffAndTheRestKept) {
    ScratchDir dir;
    const std::string path = dir.file("s.spool");
    { SpoolFile(path).put("c-1", {"kept"}); }
    // The size with one good record, to which each case below must bring the file back.
    const uint64_t whole = sizeOnDisc(path);
    struct Case {
        const char *what;
        std::string tail;
    };
    // The tails hold zero bytes, so each string is given its length; made from the bare literal it
    // would end after the P.
    const Case cases[] = {
        {"half a head", std::string("P\0\0\0\3", 5)},
        {"a head promising more than follows", std::string("P\0\0\0\3\0\0\0\100\0\0\0\0\0\0\0c-2ab", 21)},
        {"a whole record whose check is wrong", std::string("P\0\0\0\3\0\0\0\1\0\0\0\0\0\0\0c-2x", 20)},
    };
    // Opening the spool repairs the file, so each pass starts again from the one good record and
    // the tails do not add up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(path, std::ios::app | std::ios::binary) << c.tail; }
        SpoolFile spool(path);
        EXPECT_EQ(spool.tornBytes(), c.tail.size());
        EXPECT_EQ(spool.keys(), std::vector<std::string>{"c-1"});
        EXPECT_EQ(dataOf(spool, "c-1"), "kept");
        // Checked while the spool is still open: the cut is made on opening, not on closing.
        EXPECT_EQ(sizeOnDisc(path), whole);
    }
    { SpoolFile(path).put("c-2", {"after"}); }
    SpoolFile again(path);
    // The record put after the last cut must join directly onto the good one; leftovers of a tail
    // would show up here as torn bytes.
    EXPECT_EQ(again.tornBytes(), 0u);
    EXPECT_EQ(dataOf(again, "c-2"), "after");
}

// Each of the 5000 rounds puts 200 bytes twice, about 2,000,000 bytes in all, so staying under
// 80000 means that dead records are dropped from the file again and again along the way. The
// waiting record has to survive each of these clean-ups.
TEST(SpoolFile, StaysSmallWhileMessagesComeAndGo) {
    ScratchDir dir;
    const std::string path = dir.file("s.spool");
    const std::string payload(200, 'x');
    {
        SpoolFile spool(path);
        spool.put("waiting", {"the one the broker never took"});
        // As the client does for each message: waiting, in flight, acknowledged.
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            spool.put("c-" + n, {payload});
            spool.remove("c-" + n);
            spool.put("s-" + n, {payload});
            spool.remove("s-" + n);
        }
        EXPECT_LT(sizeOnDisc(path), 80000u);
        // The size the spool keeps count of must agree with the real one, even after the file has
        // shrunk.
        EXPECT_EQ(sizeOnDisc(path), spool.fileBytes());
    }
    EXPECT_EQ(SpoolFile(path).keys(), std::vector<std::string>{"waiting"});
    {
        SpoolFile spool(path);
        // Now with no live record in between. The 400 payloads alone make 400 x 200 = 80000 bytes,
        // so a file that kept them all would miss the limit below.
        spool.remove("waiting");
        for (int i = 0; i < 400; ++i) {
            spool.put("c-" + std::to_string(i), {payload});
            spool.remove("c-" + std::to_string(i));
        }
        EXPECT_LT(sizeOnDisc(path), 80000u);
    }
    EXPECT_EQ(SpoolFile(path).size(), 0u);
}

TEST(SpoolFile, RefusesAFileThatIsNotASpool) {
    ScratchDir dir;
    { std::ofstream(dir.file("other")) << "username=s01\n"; }
    // A foreign file is refused instead of being cut down as one long torn record.
    EXPECT_THROW(SpoolFile(dir.file("other")), std::runtime_error);
    // Here the folder is missing, so the file can be neither opened nor created.
    EXPECT_THROW(SpoolFile(dir.file("missing/s.spool")), std::runtime_error);
}

// The records the MQTT client kept in the version before, as its 1.3 library wrote them.
TEST(PahoRecord, ReadsTheClientsWaitingAndInFlightRecords) {
    const std::string topic = "lumiro/s01/beat";
    const std::string payload = R"({"line":"beat 41.000 ibi 800 bpm 75","seq":41,"station":"s01"})";
    // The four bytes of the number in the machine's own order, just as they lie in memory.
    auto number = [](int32_t n) { return std::string(reinterpret_cast<const char *>(&n), sizeof n); };
    // The 42 is the message number that also ends the key "c5-42". The topic is closed by a zero
    // byte, while the payload has its length in front.
    const std::string waiting = number(3) + number(42) + topic + std::string(1, '\0') +
                                number(static_cast<int32_t>(payload.size())) + payload + number(1) +
                                number(0);
    // What follows the fixed head of an MQTT 5 PUBLISH: topic length (2), topic (15), packet id
    // (2), an empty property list (1) and payload (62), together 82 bytes.
    const std::size_t remaining = 2 + topic.size() + 2 + 1 + payload.size();
    ASSERT_LT(remaining, 16384u);
    // The length takes two bytes of seven bits each, low part first and marked with 0x80, so it
    // must stay below 128 x 128 = 16384. Here 82 becomes 0xD2 0x00. The 0x2a after the topic is
    // packet id 42.
    const std::string inFlight =
        std::string{'\x3a', static_cast<char>(0x80 | (remaining & 0x7F)), static_cast<char>(remaining >> 7),
                    '\0', static_cast<char>(topic.size())} +
        topic + std::string{'\0', '\x2a', '\0'} + payload;
    struct Case {
        const char *key;
        std::string data;
        bool read;
    };
    // The last case is good data under a key of another kind: the key decides how the data is
    // read, and this one must be refused.
    const Case cases[] = {
        {"c5-42", waiting, true},
        {"s5-42", inFlight, true},
        {"c5-42", waiting.substr(0, waiting.size() - payload.size()), false},  // cut short
        {"s5-42", inFlight.substr(0, inFlight.size() - 1), false},
        {"s5-42", "\x30" + inFlight.substr(1), false},  // QoS 0: never kept
        {"sc-1", waiting, false},
    };
    for (const Case &c : cases) {
        PahoRecord r;
        ASSERT_EQ(PahoRecord::read(c.key, c.data, r), c.read) << c.key << " of " << c.data.size() << " bytes";
        if (!c.read) continue;
        EXPECT_EQ(r.topic, topic) << c.key;
        EXPECT_EQ(r.payload, payload) << c.key;
    }
}
