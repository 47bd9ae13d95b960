// Stations and the lab view on a real Mosquitto broker, on loopback: what the stations print
// reaches the lab once and in order through broker kills, a station's kill and a full spool;
// a wrong password or a foreign topic is refused and said; TLS when asked.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab/SequenceFile.h"
#include "lab/StationMessage.h"
#include "tests/lab/MosquittoBroker.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tickio/FileDescriptor.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

const std::string publishBin = std::string(LUMIRO_BIN_DIR) + "/lumiro-publish";
const std::string labBin = std::string(LUMIRO_BIN_DIR) + "/lumiro-lab";

const std::vector<MosquittoBroker::User> users = {
    {"s01", "pw-of-s01-9f3c"}, {"s02", "pw-of-s02-77aa"}, {"lab", "pw-of-lab-c0de"}};

std::string shellQuoted(const std::string &s) {
    return "'" + s + "'";
}

// lumiro-publish reading its lines from a pipe the test writes to, as from a program.
class FedStation {
public:
    FedStation(const std::string &dir, const std::vector<std::string> &args) {
        static int counter = 0;
        fifo = dir + "/in-" + std::to_string(++counter);
        ::mkfifo(fifo.c_str(), 0600);
        std::string cmd = "exec " + shellQuoted(publishBin);
        for (const auto &a : args) cmd += " " + shellQuoted(a);
        cmd += " < " + shellQuoted(fifo);
        process = std::make_unique<ChildProcess>("/bin/sh", dir, std::map<std::string, std::string>{},
                                                 std::vector<std::string>{"-c", cmd});
        in = FileDescriptor(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));  // once the station has opened it
    }
    void write(const std::string &text) {
        ASSERT_EQ(::write(in.get(), text.data(), text.size()), ssize_t(text.size()));
    }
    void end() { in.reset(); }
    ChildProcess &child() { return *process; }

private:
    std::string fifo;
    std::unique_ptr<ChildProcess> process;
    FileDescriptor in;
};

std::string beats(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "beat " + std::to_string(i) + ".000 ibi 800 bpm 75\n";
    return text;
}

struct Recorded {
    std::string station, kind, line;
    unsigned long long seq = 0;
};

class LabRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MosquittoBroker::available())
            GTEST_SKIP() << "mosquitto is not installed (tools/install-deps.sh)";
        ::signal(SIGPIPE, SIG_IGN);
    }

    void startBroker(bool tls = false) {
        broker = std::make_unique<MosquittoBroker>(dir.path(), users, tls);
        std::string why;
        ASSERT_TRUE(broker->start(why)) << why;
    }

    void restartBroker() {
        std::string why;
        ASSERT_TRUE(broker->start(why)) << why;
    }

    // A station whose input ends waits up to `drain` seconds for the broker to take its spool,
    // then leaves the rest there for its next start.
    std::vector<std::string> stationArgs(const std::string &user, const std::string &spool,
                                         const char *drain = "30") {
        return {"--broker", broker->url(),   "--credentials",   broker->credentials(user, password(user)),
                "--spool",  dir.file(spool), "--drain-seconds", drain};
    }

    static std::string password(const std::string &user) {
        for (const auto &u : users) {
            if (u.name == user) return u.password;
        }
        return "";
    }

    // The lab view, recording what it takes; returns the port of its page.
    int startLab(const std::string &user = "lab", std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--broker", broker->url(), "--credentials", broker->credentials(user, password(user)),
            "--listen", "127.0.0.1:0", "--record",      dir.file("record-" + user + ".txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        lab = std::make_unique<ChildProcess>(labBin, dir.path(), std::map<std::string, std::string>{}, args);
        EXPECT_TRUE(lab->waitForOutput(
            [](const std::string &o) { return o.find("open http") != std::string::npos; }, 20s))
            << lab->err();
        EXPECT_TRUE(waitUntil([&] { return lab->err().find("following lumiro/+/+") != std::string::npos; }))
            << lab->err();
        // The broker keeps the lab's session (its subscription and the messages queued for it)
        // over a kill once it has saved it: within two seconds (autosave_interval 1).
        EXPECT_TRUE(broker->savedSince(std::chrono::system_clock::now(), 30s));
        const std::string out = lab->out();
        const std::size_t colon = out.find(':', out.find("127.0.0.1"));
        const std::size_t given = out.find("?token=");
        if (given != std::string::npos) labToken = out.substr(given + 7, out.find('\n', given) - given - 7);
        return std::atoi(out.c_str() + colon + 1);
    }

    std::vector<Recorded> recorded(const std::string &station, const std::string &user = "lab") {
        std::vector<Recorded> list;
        for (const std::string &l : splitLines(readFile(dir.file("record-" + user + ".txt")))) {
            std::istringstream in(l);
            Recorded r;
            std::string seq, latency;
            std::getline(in, r.station, '\t');
            std::getline(in, seq, '\t');
            std::getline(in, r.kind, '\t');
            std::getline(in, latency, '\t');
            std::getline(in, r.line);
            r.seq = std::stoull(seq);
            if (r.station == station) list.push_back(r);
        }
        return list;
    }

    // Waits for n messages of the station; on a time-out says which numbers came.
    testing::AssertionResult labHas(const std::string &station, std::size_t n,
                                    std::chrono::milliseconds timeout = 30s) {
        if (waitUntil([&] { return recorded(station).size() >= n; }, timeout))
            return testing::AssertionSuccess();
        std::string ranges;
        unsigned long long from = 0, last = 0;
        for (const Recorded &r : recorded(station)) {
            if (from != 0 && r.seq != last + 1)
                ranges += std::to_string(from) + "-" + std::to_string(last) + " ";
            if (from == 0 || r.seq != last + 1) from = r.seq;
            last = r.seq;
        }
        if (from != 0) ranges += std::to_string(from) + "-" + std::to_string(last);
        return testing::AssertionFailure()
               << "the lab took " << station << "'s messages " << ranges << ", not " << n;
    }

    // The lines of the station's input that are published (beat, hrv, event), in order.
    static std::vector<std::string> publishedLines(const std::string &text) {
        std::vector<std::string> keep;
        for (const std::string &l : splitLines(text)) {
            if (l.rfind("beat ", 0) == 0 || l.rfind("hrv ", 0) == 0 || l.rfind("stress ", 0) == 0 ||
                l.rfind("session ", 0) == 0 || l == "no finger" || l == "sensor read failed")
                keep.push_back(l);
        }
        return keep;
    }

    static std::vector<std::string> linesOf(const std::vector<Recorded> &r) {
        std::vector<std::string> lines;
        for (const auto &x : r) lines.push_back(x.line);
        return lines;
    }

    static void expectSequence(const std::vector<Recorded> &r, unsigned long long first) {
        for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i].seq, first + i) << "at message " << i;
    }

    ScratchDir dir;
    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<ChildProcess> lab;
    std::string labToken;  // from the address the lab printed
};

TEST_F(LabRun, APulsemeterStationReachesTheLabViewOnceInOrder) {
    startBroker();
    const int port = startLab();
    std::string cmd = "exec 2>" + shellQuoted(dir.file("station.err")) + "; " +
                      shellQuoted(std::string(LUMIRO_BIN_DIR) + "/pulsemeter") +
                      " --user bench-01 --stress --seconds 12 | " + shellQuoted(publishBin);
    for (const auto &a : stationArgs("s01", "spool")) cmd += " " + shellQuoted(a);
    ChildProcess station("/bin/sh", dir.path(), {{"LUMIRO_SIM", "lux=1000,bpm=72,depth=0.02"}}, {"-c", cmd});
    ASSERT_EQ(station.waitExit(90s), 0) << readFile(dir.file("station.err"));

    // Its output is pulsemeter's, unchanged; what it published is every beat, hrv and event.
    const std::vector<std::string> printed = publishedLines(station.out());
    ASSERT_GE(printed.size(), 5u) << station.out();
    EXPECT_THAT(station.out(), HasSubstr("beat "));
    EXPECT_THAT(station.out(), HasSubstr("\nstress 10.000 withheld "));
    ASSERT_TRUE(labHas("s01", printed.size())) << lab->err();
    const std::vector<Recorded> got = recorded("s01");
    EXPECT_EQ(linesOf(got), printed);
    expectSequence(got, 1);
    const std::string err = readFile(dir.file("station.err"));
    EXPECT_THAT(err, HasSubstr("connected as station s01"));
    EXPECT_EQ(err.find(password("s01")), std::string::npos) << "the password shows";

    // The readings are health data: the lab's address carries its token, and nothing under /api/
    // is read without it; a page opened under a name not its own is refused.
    httplib::Client page("127.0.0.1", port);
    ASSERT_GE(labToken.size(), 16u) << lab->out();
    const auto refused = page.Get("/api/station?name=s01");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_THAT(refused->body, HasSubstr("reading needs the token"));
    const auto rebound = page.Get("/", {{"Host", "rebound.example:" + std::to_string(port)}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 421);
    const auto opened = page.Get("/?token=" + labToken);
    ASSERT_TRUE(opened);
    EXPECT_THAT(opened->get_header_value("Set-Cookie"), HasSubstr("HttpOnly; SameSite=Strict"));
    page.set_default_headers({{"X-Lumiro-Token", labToken}});
    const auto detail = page.Get("/api/station?name=s01");
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->status, 200);
    const auto d = nlohmann::json::parse(detail->body);
    EXPECT_EQ(d["beats"], std::count_if(printed.begin(), printed.end(),
                                        [](const std::string &l) { return l.rfind("beat", 0) == 0; }));
    EXPECT_EQ(d["status"], "offline");  // it said goodbye at the end of its input
    EXPECT_EQ(d["duplicates"], 0);
    EXPECT_EQ(d["session"], "stress");
    EXPECT_TRUE(d["stress"]["withheld"].is_string()) << d.dump();  // too soon for a reading
    EXPECT_EQ(page.Get("/api/station?name=nobody")->status, 404);
    const auto index = page.Get("/");
    ASSERT_TRUE(index);
    EXPECT_THAT(index->body, HasSubstr("Lumiro lab"));

    // The live events, which can send no header, go on the cookie alone.
    std::string first;
    page.set_default_headers({{"Cookie", "lumiro-token-" + std::to_string(port) + "=" + labToken}});
    page.set_read_timeout(10, 0);
    (void)page.Get("/api/events?station=s01", [&](const char *data, std::size_t n) {
        first.append(data, n);
        return first.find("\n\n") == std::string::npos;
    });
    EXPECT_EQ(first.rfind("data: ", 0), 0u) << first;
    EXPECT_THAT(first, HasSubstr("\"recentBeats\""));
}

TEST_F(LabRun, BrokerKilledAndRestartedLosesNothingAndRepeatsNothing) {
    startBroker();
    startLab();
    FedStation station(dir.path(), stationArgs("s01", "spool"));
    station.write(beats(1, 40));
    ASSERT_TRUE(labHas("s01", 40)) << lab->err() << station.child().err();
    // What the broker acknowledged it keeps over a kill once it has saved it; what it did not,
    // the station sends again from its spool on the next connection.
    ASSERT_TRUE(broker->savedSince(std::chrono::system_clock::now(), 30s));
    broker->kill();
    station.write(beats(41, 80) + "no finger\n");
    std::this_thread::sleep_for(1500ms);
    restartBroker();
    station.write(beats(81, 120));
    station.end();
    EXPECT_EQ(station.child().waitExit(60s), 0) << station.child().err() << broker->log();
    ASSERT_TRUE(labHas("s01", 121)) << lab->err() << station.child().err() << broker->log();
    std::this_thread::sleep_for(500ms);  // nothing more may come
    const std::vector<Recorded> got = recorded("s01");
    EXPECT_EQ(linesOf(got), publishedLines(beats(1, 80) + "no finger\n" + beats(81, 120)));
    expectSequence(got, 1);
    EXPECT_THAT(station.child().err(), HasSubstr("connection lost"));
    EXPECT_THAT(station.child().err(), HasSubstr("connected again"));
    EXPECT_EQ(station.child().out(), beats(1, 80) + "no finger\n" + beats(81, 120)) << "its output changed";
}

TEST_F(LabRun, WhatCameWhileTheLabWasAwayWaitsForIt) {
    startBroker();
    startLab();
    lab.reset();  // killed; the broker keeps its session
    // More than Mosquitto would queue for an absent client by default (1,000).
    // On a busy machine the spool of 1,500 messages takes the broker well over 30 s.
    FedStation station(dir.path(), stationArgs("s01", "spool", "600"));
    station.write(beats(1, 1500));
    station.end();
    EXPECT_EQ(station.child().waitExit(620s), 0) << station.child().err();
    EXPECT_THAT(station.child().err(), testing::Not(HasSubstr("they go at the next start")))
        << "the station left messages behind";
    startLab();
    EXPECT_TRUE(labHas("s01", 1500, 120s)) << lab->err();
    expectSequence(recorded("s01"), 1);
}

TEST_F(LabRun, AKilledStationGoesOnFromItsSpoolWithItsNumbers) {
    startBroker();
    startLab();
    broker->stop();
    {
        FedStation station(dir.path(), stationArgs("s01", "spool"));
        station.write(beats(1, 20));
        ASSERT_TRUE(station.child().waitForOutput(
            [](const std::string &o) { return o.find("beat 20.000") != std::string::npos; }, 20s));
        // A line the station has passed on is in its spool: killed at once, it loses nothing.
        station.child().kill();
    }
    restartBroker();
    FedStation again(dir.path(), stationArgs("s01", "spool"));
    again.write(beats(21, 25));
    again.end();
    EXPECT_EQ(again.child().waitExit(60s), 0) << again.child().err();
    ASSERT_TRUE(labHas("s01", 25)) << lab->err() << again.child().err();
    const std::vector<Recorded> got = recorded("s01");
    EXPECT_EQ(linesOf(got), publishedLines(beats(1, 25)));
    expectSequence(got, 1);
}

// The version before kept the MQTT client's own files, one a message waiting to go, in a folder
// of the spool: an upgraded station sends those first, under their numbers.
TEST_F(LabRun, AnEarlierVersionsWaitingMessagesGoFirst) {
    startBroker();
    startLab();
    const std::string folder = dir.file("spool") + "/lumiro-s01-127.0.0.1-" + std::to_string(broker->port());
    ASSERT_EQ(::mkdir(dir.file("spool").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    SequenceFile sequence(dir.file("spool/sequence"));
    auto number = [](int32_t n) { return std::string(reinterpret_cast<const char *>(&n), sizeof n); };
    for (int i = 1; i <= 2; ++i) {
        StationMessage m;
        m.station = "s01";
        m.kind = "beat";
        m.seq = sequence.next();
        m.line = "beat " + std::to_string(i) + ".000 ibi 800 bpm 75";
        m.fields = {{"t", i}, {"ibi", 800.0}, {"bpm", 75.0}};
        const std::string payload = m.payload();
        // As the client library wrote a publish command: type, token, topic, length, payload, QoS, retained.
        writeFile(folder + "/c5-" + std::to_string(i) + ".msg",
                  number(3) + number(i) + m.topic() + std::string(1, '\0') +
                      number(static_cast<int32_t>(payload.size())) + payload + number(1) + number(0));
    }
    FedStation station(dir.path(), stationArgs("s01", "spool"));
    station.write(beats(3, 5));
    station.end();
    EXPECT_EQ(station.child().waitExit(60s), 0) << station.child().err();
    ASSERT_TRUE(labHas("s01", 5)) << lab->err() << station.child().err();
    const std::vector<Recorded> got = recorded("s01");
    EXPECT_EQ(linesOf(got), publishedLines(beats(1, 5)));
    expectSequence(got, 1);
    EXPECT_THAT(station.child().err(), HasSubstr("2 messages of an earlier version's spool taken up"));
    EXPECT_NE(::access(folder.c_str(), F_OK), 0) << "the old folder is left";
}

TEST_F(LabRun, AFullSpoolDropsTheOldestAndSaysSo) {
    startBroker();
    startLab();
    broker->stop();
    std::vector<std::string> args = stationArgs("s01", "spool");
    args.insert(args.end(), {"--spool-max", "5"});
    FedStation station(dir.path(), args);
    station.write(beats(1, 12));
    ASSERT_TRUE(station.child().waitForOutput(
        [](const std::string &o) { return o.find("beat 12.000") != std::string::npos; }, 20s));
    EXPECT_TRUE(waitUntil([&] {
        return station.child().err().find("the spool is full at 5 messages") != std::string::npos;
    })) << station.child().err();
    restartBroker();
    station.end();
    EXPECT_EQ(station.child().waitExit(60s), 0) << station.child().err();
    ASSERT_TRUE(labHas("s01", 5)) << lab->err() << station.child().err();
    std::this_thread::sleep_for(500ms);
    const std::vector<Recorded> got = recorded("s01");
    EXPECT_EQ(linesOf(got), publishedLines(beats(8, 12)));
    expectSequence(got, 8);
    EXPECT_THAT(station.child().err(), HasSubstr("7 oldest were dropped"));
}

// A second lab view on the port the first serves is refused, not given a share of its readers.
TEST_F(LabRun, ASecondLabViewOnThePortIsRefused) {
    startBroker();
    const std::string port = std::to_string(startLab());
    ChildProcess second(labBin, dir.path(), std::map<std::string, std::string>{},
                        {"--broker", broker->url(), "--credentials",
                         broker->credentials("lab", password("lab")), "--listen", "127.0.0.1:" + port});
    EXPECT_EQ(second.waitExit(20s), 1);
    EXPECT_EQ(second.err(),
              "lumiro-lab: cannot listen on 127.0.0.1:" + port +
                  ": Address already in use (another server has the port; --listen ADDR:PORT gives "
                  "another)\n");
    EXPECT_EQ(second.out(), "");
    EXPECT_TRUE(lab->running());
}

TEST_F(LabRun, AWrongPasswordIsRefusedAndSaid) {
    startBroker();
    FedStation station(dir.path(),
                       {"--broker", broker->url(), "--credentials",
                        broker->credentials("s01", "not-the-password"), "--spool", dir.file("spool")});
    station.write(beats(1, 2));
    EXPECT_EQ(station.child().waitExit(30s), 1) << station.child().err();
    const std::string err = station.child().err();
    EXPECT_THAT(err,
                HasSubstr("connect as user s01: refused by the broker: Not authorized (a wrong password"));
    EXPECT_EQ(err.find("not-the-password"), std::string::npos) << "the password shows";
}

// A station whose input ends while the broker is down, before its first connection has failed,
// ends without a word of trying again: it said "connect: Operation discarded before completion;
// trying again" on most runs.
TEST_F(LabRun, AStationEndingWhileItStillConnectsSaysNoFailure) {
    startBroker();
    broker->stop();
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        FedStation station(dir.path(), stationArgs("s01", "spool-" + std::to_string(run)));
        station.end();
        EXPECT_EQ(station.child().waitExit(30s), 0) << station.child().err();
        EXPECT_EQ(station.child().err().find("discarded"), std::string::npos) << station.child().err();
    }
}

// No broker at the address (not started, or another port): the note says what to check, where
// it said only Paho's "TCP/TLS connect failure".
TEST_F(LabRun, NoBrokerAtTheAddressIsSaidWithWhatToCheck) {
    startBroker();
    broker->stop();
    FedStation station(dir.path(), stationArgs("s01", "spool", "0"));
    station.write(beats(1, 3));
    ASSERT_TRUE(waitUntil([&] { return station.child().err().find("trying again") != std::string::npos; }))
        << station.child().err();
    EXPECT_THAT(station.child().err(), HasSubstr(" (no broker answers: is one running at that address and "
                                                 "port?); trying again, messages wait in "));
    station.end();
    EXPECT_EQ(station.child().waitExit(30s), 0) << station.child().err();
}

TEST_F(LabRun, AForeignTopicIsRefusedAndAStationReadsNothing) {
    startBroker();
    startLab();
    ChildProcess spy(
        labBin, dir.path(), {},
        {"--broker", broker->url(), "--credentials", broker->credentials("s02", password("s02")), "--listen",
         "127.0.0.1:0", "--record", dir.file("record-s02.txt"), "--client-id", "spy"});
    ASSERT_TRUE(waitUntil([&] { return spy.err().find("following") != std::string::npos; })) << spy.err();

    std::vector<std::string> args = stationArgs("s01", "spool");
    args.insert(args.end(), {"--station", "s02"});
    FedStation impostor(dir.path(), args);
    impostor.write(beats(1, 3));
    EXPECT_EQ(impostor.child().waitExit(30s), 1) << impostor.child().err();
    EXPECT_THAT(impostor.child().err(),
                HasSubstr("publish under lumiro/s02/: refused by the broker: Not authorized (user s01 may "
                          "publish under lumiro/s01/ only)"));

    FedStation honest(dir.path(), stationArgs("s01", "spool-honest"));
    honest.write(beats(1, 3));
    honest.end();
    EXPECT_EQ(honest.child().waitExit(30s), 0) << honest.child().err();
    ASSERT_TRUE(labHas("s01", 3));
    EXPECT_TRUE(recorded("s02").empty()) << "the impostor's messages were taken";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(readFile(dir.file("record-s02.txt")), "") << "a station read another's messages";
}

TEST_F(LabRun, OverTlsWithTheBrokersCertificateChecked) {
    startBroker(true);
    startLab("lab", {"--cafile", broker->caFile()});
    std::vector<std::string> args = stationArgs("s01", "spool");
    args.insert(args.end(), {"--cafile", broker->caFile()});
    FedStation station(dir.path(), args);
    station.write(beats(1, 5));
    station.end();
    EXPECT_EQ(station.child().waitExit(60s), 0) << station.child().err();
    ASSERT_TRUE(labHas("s01", 5)) << lab->err();
    EXPECT_EQ(linesOf(recorded("s01")), publishedLines(beats(1, 5)));

    // Without the lab's CA the broker's certificate is not trusted: nothing is sent to it.
    FedStation stranger(dir.path(), stationArgs("s02", "spool-2"));
    stranger.write(beats(1, 2));
    EXPECT_TRUE(waitUntil([&] { return stranger.child().err().find("connect: ") != std::string::npos; }))
        << stranger.child().err();
    stranger.end();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(recorded("s02").empty());
}

}  // namespace
