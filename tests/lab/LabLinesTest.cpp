// The lab's pieces that need no broker: lines read for publishing, the messages, broker
// addresses, credentials files, sequence numbers on both sides and the lab's board.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "lab/BrokerAddress.h"
#include "lab/Credentials.h"
#include "lab/SequenceFile.h"
#include "lab/SequenceFilter.h"
#include "lab/StationLine.h"
#include "lab/StationMessage.h"
#include "lumiro-lab/LabBoard.h"
#include "protocol/StressLine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

using nlohmann::json;

// Each row is read on its own: the kind must match, and where a key is given the field must hold
// that number. Rows that share a line check different fields of it, so the "beat 4.150" line
// appears once for ibi and once for t.
TEST(StationLine, ReadsWhatTheProgramsPrint) {
    struct Case {
        const char *line;
        StationLine::Kind kind;
        const char *key;  // a field it must carry, or nullptr
        double value;
    };
    // The rows of kind none matter as much as the others: a line that starts with a known word but
    // doesn't have its form is not half read. "beat x ibi 833 bpm 72" has no number for its time,
    // so it is no beat at all, although ibi and bpm would parse.
    const Case cases[] = {
        {"beat 4.150 ibi 833 bpm 72", StationLine::Kind::beat, "ibi", 833},
        {"beat 4.150 ibi 833 bpm 72", StationLine::Kind::beat, "t", 4.15},
        {"hrv sdnn 20 rmssd 31 beats 12 used 11 quality 0.91", StationLine::Kind::hrv, "rmssd", 31},
        {"hrv sdnn 20 rmssd 31 beats 12 used 11 quality 0.61 unreliable", StationLine::Kind::hrv, "quality",
         0.61},
        {"stress si 120.5 rel 63 quality 0.9", StationLine::Kind::none, nullptr, 0},
        {"no finger", StationLine::Kind::event, nullptr, 0},
        {"no pulse", StationLine::Kind::event, nullptr, 0},
        {"sensor read failed", StationLine::Kind::event, nullptr, 0},
        {"Username not Found", StationLine::Kind::event, nullptr, 0},
        {"left loop", StationLine::Kind::session, nullptr, 0},
        {"112   340", StationLine::Kind::tick, nullptr, 0},
        {"sample 1.25 5000", StationLine::Kind::none, nullptr, 0},
        {"beat x ibi 833 bpm 72", StationLine::Kind::none, nullptr, 0},
        {"W       0           768", StationLine::Kind::none, nullptr, 0},
        {"", StationLine::Kind::none, nullptr, 0},
    };
    for (const Case &c : cases) {
        const StationLine s = StationLine::read(c.line);
        EXPECT_EQ(s.kind, c.kind) << c.line;
        if (c.key != nullptr) {
            // This has to be an ASSERT: s is const, and operator[] on a const json object must not
            // be asked for a key that isn't there.
            ASSERT_TRUE(s.fields.contains(c.key)) << c.line;
            EXPECT_DOUBLE_EQ(s.fields[c.key].get<double>(), c.value) << c.line;
        }
    }
    EXPECT_EQ(StationLine::read("no finger").fields["event"], "no finger");
    // The closing word becomes a boolean field, and it is found even when the used and quality
    // pairs are left out.
    EXPECT_EQ(StationLine::read("hrv sdnn 1 rmssd 2 beats 3 unreliable").fields["unreliable"], true);
}

// The stress figure's lines as pulsemeter writes them (through the one formatter both use).
TEST(StationLine, ReadsTheStressFiguresLines) {
    using protocol::StressLine;
    // The reader is given lines without their ending, so the last character that format() writes
    // is taken off first.
    auto line = [](const StressLine &s) {
        std::string text = s.format();
        text.pop_back();
        return text;
    };
    StressLine reading;
    reading.kind = StressLine::Kind::reading;
    reading.timeS = 55;
    reading.rmssdMs = 21.7;
    reading.lnRmssd = 3.076;
    reading.sdnnMs = 30.2;
    reading.stressIndex = 140.5;
    reading.sqrtStressIndex = 11.85;
    reading.rateBpm = 72;
    reading.quality = 0.99;
    reading.intervals = 57;

    const StationLine none = StationLine::read(line(reading));
    EXPECT_EQ(none.kind, StationLine::Kind::stress);
    // The whole object is compared, so a field too many fails as surely as one missing. With
    // hasRelative unset, "relative" is still there but null, which lets a reader tell "not known"
    // from a figure of 0.
    EXPECT_EQ(none.fields, (json{{"t", 55.0},
                                 {"rmssd", 21.7},
                                 {"ln_rmssd", 3.076},
                                 {"sdnn", 30.2},
                                 {"si", 140.5},
                                 {"sqrt_si", 11.85},
                                 {"rate", 72.0},
                                 {"relative", nullptr},
                                 {"quality", 0.99},
                                 {"intervals", 57}}))
        << line(reading);
    // The flag decides whether the figure is written. The rest of the reading stays as above, so
    // only "relative" turns from null to 63.
    reading.hasRelative = true;
    reading.relative = 63;
    EXPECT_EQ(StationLine::read(line(reading)).fields["relative"], 63.0);

    StressLine withheld;
    withheld.kind = StressLine::Kind::withheld;
    withheld.timeS = 5;
    withheld.text = "too few normal intervals";
    const StationLine w = StationLine::read(line(withheld));
    EXPECT_EQ(w.kind, StationLine::Kind::stress);
    // A withheld line carries its time and its reason, and no figures, not even null ones. The
    // reason keeps its spaces as one value.
    EXPECT_EQ(w.fields, (json{{"t", 5.0}, {"withheld", "too few normal intervals"}}));

    const StationLine session = StationLine::read("session session-20261226-043512");
    EXPECT_EQ(session.kind, StationLine::Kind::session);
    EXPECT_EQ(session.fields["stem"], "session-20261226-043512");
    // The event is named by the part before the colon; the reason after it is not part of the
    // name.
    EXPECT_EQ(StationLine::read("baseline not kept: too short a rest").fields["event"], "baseline not kept");
    EXPECT_EQ(StationLine::read("baseline none").kind, StationLine::Kind::none);
}

TEST(StationMessage, RoundTripsAndRefusesWhatIsNotOurs) {
    StationMessage m;
    m.station = "s01";
    m.kind = "beat";
    m.seq = 17;
    m.timeMs = 1766710000123;
    m.line = "beat 4.150 ibi 833 bpm 72";
    // A line's own key never overwrites the envelope.
    m.fields = json{{"ibi", 833}, {"bpm", 72}, {"seq", 5}};
    ASSERT_EQ(m.topic(), "lumiro/s01/beat");
    const auto back = StationMessage::read(m.topic(), m.payload());
    ASSERT_TRUE(back.has_value());
    // 17 is the message's own number; the 5 among its fields must not come back in its place.
    EXPECT_EQ(back->seq, 17u);
    EXPECT_EQ(back->timeMs, 1766710000123);
    EXPECT_EQ(back->line, m.line);
    EXPECT_EQ(back->fields["ibi"], 833);

    EXPECT_FALSE(StationMessage::read("lumiro/s02/beat", m.payload()));  // another station's name inside
    EXPECT_FALSE(StationMessage::read("other/s01/beat", m.payload()));
    EXPECT_FALSE(StationMessage::read("lumiro/s01/beat/x", m.payload()));
    EXPECT_FALSE(StationMessage::read("lumiro/s01/beat", "online"));
    // Sequence numbers are unsigned, and a -1 converted to one would come out as the largest value
    // there is.
    EXPECT_FALSE(StationMessage::read("lumiro/s01/beat", R"({"station":"s01","seq":-1,"time":1,"line":""})"));

    // A station's name is one level of the topic: a slash would add a level, and + and # are MQTT
    // wildcards. The last name is 33 characters long, which is over the limit.
    for (const char *bad : {"", "a/b", "a+", "#", "a b", "123456789012345678901234567890123"}) {
        EXPECT_FALSE(StationMessage::validStation(bad)) << bad;
    }
    EXPECT_TRUE(StationMessage::validStation("bench-07_B"));
}

TEST(BrokerAddress, TakesLocalPlainAndAnyTlsRefusesPlainElsewhere) {
    struct Case {
        const char *url;
        const char *uri;  // nullptr: refused
    };
    const Case cases[] = {
        {"mqtt://127.0.0.1:1884", "tcp://127.0.0.1:1884"},
        {"mqtt://localhost", "tcp://localhost:1883"},
        {"mqtt://127.8.9.10:5000", "tcp://127.8.9.10:5000"},
        {"mqtt://[::1]:1884", "tcp://[::1]:1884"},
        {"mqtts://lab.example:8884", "ssl://lab.example:8884"},
        {"mqtts://10.0.0.2", "ssl://10.0.0.2:8883"},
        {"mqtt://10.0.0.2", nullptr},
        {"mqtt://lab.example:1883", nullptr},
        {"mqtt://128.0.0.1", nullptr},
        {"tcp://127.0.0.1:1883", nullptr},
        {"mqtt://127.0.0.1:0", nullptr},
        {"mqtt://127.0.0.1:70000", nullptr},
        {"mqtt://127.0.0.1:", nullptr},
        {"mqtt://", nullptr},
        {"mqtt://a/b", nullptr},
    };
    for (const Case &c : cases) {
        if (c.uri == nullptr) {
            EXPECT_THROW(BrokerAddress::parse(c.url), std::invalid_argument) << c.url;
        } else {
            EXPECT_EQ(BrokerAddress::parse(c.url).clientUri(), c.uri) << c.url;
        }
    }
    try {
        BrokerAddress::parse("mqtt://10.0.0.2:1883");
    } catch (const std::invalid_argument &e) {
        // The message hands back the same host and port under the scheme that would be accepted,
        // ready to copy.
        EXPECT_NE(std::string(e.what()).find("TLS only: mqtts://10.0.0.2:1883"), std::string::npos)
            << e.what();
    }
}

TEST(Credentials, ReadOnlyFromAFileOnlyItsOwnerCanRead) {
    ScratchDir dir;
    const std::string path = dir.file("s01.cred");
    // The password holds an equals sign and a space on purpose: the line is split at its first "="
    // and the rest is kept as it stands, giving "a=b c".
    writeFile(path, "username=s01\npassword=a=b c\n");
    ::chmod(path.c_str(), 0600);
    const Credentials c = Credentials::readFile(path);
    EXPECT_EQ(c.username, "s01");
    EXPECT_EQ(c.password, "a=b c");

    ::chmod(path.c_str(), 0640);
    try {
        Credentials::readFile(path);
        // FAIL() records the failure and returns from the test, so the handler below sees only
        // what readFile threw.
        FAIL() << "a file the group may read was taken";
    } catch (const std::runtime_error &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("mode 0640"), std::string::npos) << what;
        EXPECT_NE(what.find("chmod 600"), std::string::npos) << what;
        EXPECT_EQ(what.find("a=b c"), std::string::npos) << "the password shows: " << what;
    }
    // No username, no password, and a username that is present but empty. Each file gets mode 0600
    // again below, so it is the content that is refused and not the mode.
    const char *const bad[] = {"password=x\n", "username=s01\n", "username=\npassword=x\n"};
    for (const char *text : bad) {
        writeFile(path, text);
        ::chmod(path.c_str(), 0600);
        EXPECT_THROW(Credentials::readFile(path), std::runtime_error) << text;
    }
    ::symlink(path.c_str(), dir.file("link").c_str());
    EXPECT_THROW(Credentials::readFile(dir.file("link")), std::runtime_error);
    EXPECT_THROW(Credentials::readFile(dir.file("missing")), std::runtime_error);
}

TEST(Sequence, GoesOnOverRestartsAndRepeatsAreDropped) {
    ScratchDir dir;
    {
        // The inner scope ends this object before the next one opens the same path, as a restart
        // would; the numbers can go on only through the file.
        SequenceFile f(dir.file("sequence"));
        EXPECT_EQ(f.next(), 1u);
        EXPECT_EQ(f.next(), 2u);
    }
    SequenceFile again(dir.file("sequence"));
    EXPECT_EQ(again.last(), 2u);
    // The number after a restart is 3, not 1: a station that began again at 1 would have its new
    // messages taken for repeats by the filter below.
    EXPECT_EQ(again.next(), 3u);

    SequenceFilter filter;
    using V = SequenceFilter::Verdict;
    EXPECT_EQ(filter.take("a", 40), V::next);  // a station that ran before the lab did
    EXPECT_EQ(filter.take("a", 41), V::next);
    EXPECT_EQ(filter.take("a", 41), V::duplicate);
    // 39 never came, yet it counts as a duplicate: whatever is not above the station's last number
    // is a repeat.
    EXPECT_EQ(filter.take("a", 39), V::duplicate);
    // Each station has its own last number, so b may start at 1 while a stands at 41.
    EXPECT_EQ(filter.take("b", 1), V::next);
    EXPECT_EQ(filter.take("a", 45), V::afterGap);
    const SequenceFilter::Counts c = filter.counts("a");
    // Taken are 40, 41 and 45; the duplicates are the second 41 and the 39. From 41 to 45 the
    // numbers 42, 43 and 44 are missing, while nothing is counted as missing before the first
    // number, 40.
    EXPECT_EQ(c.taken, 3u);
    EXPECT_EQ(c.duplicates, 2u);
    EXPECT_EQ(c.missing, 3u);
    EXPECT_EQ(c.last, 45u);
}

TEST(LabBoard, SummarisesEachStationOnceAMessage) {
    LabBoard board;
    // Builds a message from a printed line, with kind and fields both coming from
    // StationLine::read. Its time is 1000 ms times its number, which keeps the latencies below
    // easy to work out.
    auto message = [](uint64_t seq, const std::string &line) {
        StationMessage m;
        m.station = "s07";
        m.seq = seq;
        m.timeMs = 1000 * static_cast<int64_t>(seq);
        m.line = line;
        const StationLine s = StationLine::read(line);
        m.kind = StationLine::topicLevel(s.kind);
        m.fields = s.fields;
        return m;
    };
    const StationMessage beat = message(1, "beat 4.150 ibi 833 bpm 72");
    ASSERT_TRUE(board.take(beat.topic(), beat.payload(), 1025));
    // The same number again is refused whatever its arrival time, but it still shows in the
    // station's duplicates.
    EXPECT_FALSE(board.take(beat.topic(), beat.payload(), 1030)) << "a repeat was taken";
    const StationMessage event = message(2, "no finger");
    const auto taken = board.take(event.topic(), event.payload(), 2040);
    ASSERT_TRUE(taken);
    // Message 2 was sent at 2000 and arrived at 2040, the third argument of take().
    EXPECT_EQ(taken->latencyMs, 40);
    // A status message yields no reading, so take() returns nothing, yet it sets the status that
    // detail() gives.
    EXPECT_FALSE(board.take("lumiro/s07/status", "online", 2100));
    EXPECT_FALSE(board.take("lumiro/s07/beat", "{not json", 2100));

    const json d = board.detail("s07");
    EXPECT_EQ(d["status"], "online");
    EXPECT_EQ(d["beats"], 1);
    EXPECT_EQ(d["events"], 1);
    EXPECT_EQ(d["duplicates"], 1);
    EXPECT_EQ(d["beat"]["bpm"], 72);
    EXPECT_EQ(d["event"]["event"], "no finger");
    // 2100 is the arrival time of the last two calls, neither of which gave a reading; the last
    // reading came at 2040.
    EXPECT_EQ(d["lastSeen"], 2100);
    EXPECT_EQ(d["recentBeats"].size(), 1u);
    EXPECT_TRUE(board.detail("s08").is_null());
    // Checked after asking for s08: a question about an unknown station gives null and must not
    // add it to the board.
    EXPECT_EQ(board.stations().size(), 1u);
}
