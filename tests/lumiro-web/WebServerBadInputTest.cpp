// lumiro-web against what a folder it does not write and whoever reaches its port may send:
// bytes that are no text, children left behind, slow and unread connections, unbounded bodies.
// A real server on a loopback port each time; attackers come from 127.0.0.2, the owner from
// 127.0.0.1.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "tests/lumiro-web/RawConnection.h"
#include "tests/lumiro-web/Served.h"
#include "tests/support/WaitUntil.h"

namespace {

const std::string attacker = "127.0.0.2";

// Each header passed in must bring its own "\r\n", since the blank line that ends the head is
// added straight after them. The token is included, so a refusal in these tests is not for want of
// it.
std::string request(const std::string &method, const std::string &path, const std::string &headers = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lumiro-Token: " + token + "\r\n" +
           headers + "\r\n";
}

// The owner's page, its state and its live events all answer, each within a few seconds.
void ownerPageLoads(Served &s) {
    // A client of its own, and so a new connection: it has to find a place in the server beside
    // whatever the test holds open. A failed ASSERT in here leaves only this function, and the
    // calling test runs on.
    httplib::Client owner("127.0.0.1", s.server->port());
    owner.set_connection_timeout(5, 0);
    owner.set_read_timeout(5, 0);
    const httplib::Headers withToken{{"X-Lumiro-Token", token}};
    for (const char *path : {"/", "/app.js", "/api/state"}) {
        const auto started = std::chrono::steady_clock::now();
        auto res = owner.Get(path, withToken);
        ASSERT_TRUE(res) << path << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200) << path;
        // The read timeout bounds a single wait, not the whole answer, so the total is measured as
        // well.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << path;
    }
    int events = 0;
    // The stream has no end of its own; returning false from the receiver at the second piece
    // closes it. Pieces are counted here, not whole events, and one is enough to show that the
    // stream is served.
    auto res = owner.Get("/api/events", withToken, [&](const char *, std::size_t) { return ++events < 2; });
    EXPECT_GE(events, 1) << "the owner's live events";
}

// ---- item: names from files that are not UTF-8

using NamesFromFiles = Served;

TEST_F(NamesFromFiles, ANameThatIsNoUtf8IsShownReplacedAndTheLiveEventsGoOn) {
    // 0xfc is a u with two dots in Latin-1 but no valid byte of UTF-8. In the second record 0xff
    // and 0xfe are each invalid too, so each becomes one U+FFFD (ef bf bd) and that name comes
    // back as two of them.
    const std::string name = "j\xfcrgen";
    appendFile(dir.file("users.txt"), name + "/99/99/99\n" + "\xff\xfe/1/2/3\n");
    writeFile(dir.file("eventlog.txt"), name + "-----10-----Wed Dec 23 21:43:05 2026\n\n");
    auto res = get("/api/state");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const auto users = nlohmann::json::parse(res->body)["users"];
    std::vector<std::string> names;
    for (const auto &u : users) names.push_back(u["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"ann", "j\xef\xbf\xbdrgen", "\xef\xbf\xbd\xef\xbf\xbd"}))
        << res->body;

    // The live events carry the users too, and the server outlives them.
    int events = 0;
    std::string stream;
    client->Get("/api/events", httplib::Headers{{"X-Lumiro-Token", token}},
                [&](const char *data, std::size_t n) {
                    // A piece of the stream may hold part of an event or several, so the text is
                    // gathered and cut at each blank line. The first six characters are "data: ":
                    // for "data: {}\n\n" end is 8, and substr(6, 2) gives "{}". What follows the
                    // blank line stays for the next piece.
                    stream.append(data, n);
                    for (std::size_t end; (end = stream.find("\n\n")) != std::string::npos;
                         stream.erase(0, end + 2)) {
                        const auto e = nlohmann::json::parse(stream.substr(6, end - 6));
                        if (e.contains("users")) {
                            EXPECT_NE(e["users"].dump().find("j\xef\xbf\xbdrgen"), std::string::npos);
                        }
                        ++events;
                    }
                    return events < 8;
                });
    // A stream that broke off at the invalid name would stop short of eight.
    EXPECT_EQ(events, 8);
    ownerPageLoads(*this);
}

// The children of a process, from the kernel's list of each of its threads.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    // The kernel lists a child under the thread that started it, so the main thread's list alone
    // could miss one started by a worker.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = ::opendir(tasks.c_str());
    // A process that has ended has no task folder and so yields an empty list.
    if (d == nullptr) return children;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/children");
        // The file holds process ids with spaces between them; the loop ends when no further
        // number can be read.
        for (pid_t c; in >> c;) children.push_back(c);
    }
    ::closedir(d);
    return children;
}

// Tells whether a process has ended, for one that is not the test's own child and so cannot be
// waited for. A missing stat file means gone, and so does state Z, a process that has ended but is
// not yet reaped.
bool gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The state follows the name, which stands in parentheses and may itself hold spaces or a ')',
    // hence the search from the end. In "42 (stressmon) Z 1" the last ')' is at 13 and the state
    // at 15.
    const std::size_t close = text.rfind(')');
    return !in || close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
}

TEST(ChildrenOfTheServer, AStressmonStartedForASessionEndsWhenTheServerIsKilled) {
    ScratchDir dir;
    writeFile(dir.file("users.txt"), "ann/99/99/99\n");
    writeFile(dir.file("token"), token + "\n");
    // The server is a process of its own here, not a thread of the test as in Served, because it
    // has to be killed while the test lives on.
    ChildProcess web(std::string(LUMIRO_BIN_DIR) + "/lumiro-web", dir.path(), {{"LUMIRO_SIM", "1"}},
                     {"--dir", dir.path(), "--listen", "127.0.0.1:0", "--token-file", dir.file("token"),
                      "--coefficients", std::string(LUMIRO_SOURCE_DIR) + "/data/coeffnoise.dat"});
    ASSERT_TRUE(web.waitForOutput(
        [](const std::string &out) { return out.find("/?token=") != std::string::npos; }, 20s))
        << web.err();
    const std::string out = web.out();
    const std::size_t colon = out.find(':', out.find("open http://127.0.0.1") + 12);
    httplib::Client client("127.0.0.1", std::stoi(out.substr(colon + 1)));
    client.set_read_timeout(30, 0);
    const httplib::Headers withToken{{"X-Lumiro-Token", token}};
    auto started = client.Post("/api/session", withToken, R"({"name":"ann"})", json.c_str());
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;
    // The session is up once the request's worker thread has ended: stressmon outlives it.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto res = client.Get("/api/state", withToken);
            return res && res->body.find("\"activity\":\"session\"") != std::string::npos;
        },
        30s));
    // Gives the worker thread time to end before the child is looked at. A stressmon bound to the
    // life of that thread, and not to the whole process, would be gone by the checks below.
    std::this_thread::sleep_for(500ms);
    const auto children = childrenOf(web.id());
    // Asserted, since children[0] is read next and its id may later be sent a signal.
    ASSERT_EQ(children.size(), 1u);
    const pid_t stressmon = children[0];
    EXPECT_FALSE(gone(stressmon));

    web.kill();
    const bool ended = waitUntil([&] { return gone(stressmon); }, 20s);
    // After a failure the test ends the process itself, so that no stressmon stays behind. The
    // result was stored first, so this does not hide the failure.
    if (!ended) ::kill(stressmon, SIGKILL);
    EXPECT_TRUE(ended) << "stressmon outlived the server";
}

// ---- item: bodies bounded whatever their encoding

using Bodies = Served;

// Encodes a body for Transfer-Encoding: chunked: each piece is its length in hex, a line end, the
// bytes and a line end, and a chunk of length 0 closes the body. chunked("{}", 1) gives
// "1\r\n{\r\n1\r\n}\r\n0\r\n\r\n". The piece size must be above 0, or the loop would not advance.
std::string chunked(const std::string &body, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        std::ostringstream size;
        size << std::hex << part.size();
        out += size.str() + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string gzipped(const std::string &text) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // format, which is what Content-Encoding: gzip calls for.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can write
    // everything; the string is then cut to the bytes really produced.
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST_F(Bodies, AreBoundedChunkedOrCompressedAndTheSmallOnesStillServe) {
    const std::string padded = R"({"pad":")" + std::string(100 * 1000, 'x') + R"("})";
    // Ten million open brackets: a parser that went one call deeper for each would run out of
    // stack, so the size has to be refused before the JSON is parsed.
    const std::string nested = std::string(10 * 1000 * 1000, '[');
    // About 1,000,000 bytes of text, nearly all repeats, shrink to a few KB. The Content-Length
    // sent with them is the small number, so a bound on the declared length alone would let them
    // through; the inflated bytes have to be counted.
    const std::string zipped = gzipped(padded + std::string(900 * 1000, ' '));
    // A chunked body declares no length up front, so the bound has to hold while it is read. In
    // 1-byte chunks each byte takes six on the wire ("1\r\nx\r\n"): the 20,000 bytes of that case
    // become 120,000, plus five for the closing chunk.
    const struct {
        const char *what;
        std::string headers, body;
        int status;
    } cases[] = {
        {"100 KB chunked", "Transfer-Encoding: chunked\r\n", chunked(padded, 4096), 413},
        {"100 KB in 1-byte chunks", "Transfer-Encoding: chunked\r\n", chunked(padded.substr(0, 20000), 1),
         413},
        {"10 MB of nested JSON chunked", "Transfer-Encoding: chunked\r\n", chunked(nested, 65536), 413},
        {"1 MB gzipped into a few KB",
         "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(zipped.size()) + "\r\n", zipped, 413},
        // Taken whole and answered: no pulse runs, so there is nothing to stop (409, not 4xx of the body).
        {"a small chunked body", "Transfer-Encoding: chunked\r\n", chunked("{}", 1), 409},
        {"a small gzipped body",
         "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzipped("{}").size()) + "\r\n",
         gzipped("{}"), 409},
    };
    for (const auto &c : cases) {
        RawConnection raw("127.0.0.1", server->port());
        ASSERT_TRUE(raw.ok());
        raw.send(request("POST", "/api/pulse/stop", "Content-Type: application/json\r\n" + c.headers));
        raw.send(c.body);  // may be cut short once the server has refused it
        // Twelve bytes hold "HTTP/1.1 413", which is all that the status needs.
        const std::string got = raw.receive(20s, 12);
        EXPECT_EQ(RawConnection::status(got), c.status) << c.what << ": " << got.substr(0, 200);
    }
    ownerPageLoads(*this);
}

// ---- item: slow and unread connections

struct Connections : Served {
    // Set in the constructor because Served::SetUp hands the limits to the server when it creates
    // it; a later change would come too late. The short times keep the tests to seconds, and the
    // small send buffer makes an unread stream fill up soon.
    Connections() {
        limits.requestTime = 3s;
        limits.writeTime = 1s;
        limits.sendBuffer = 4096;
    }
};

TEST_F(Connections, SixteenSlowHeadsLeaveTheOwnersPageLoadingAndAreCutAtTheirTime) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<RawConnection>(attacker.c_str(), server->port()));
        ASSERT_TRUE(slow.back()->ok());
        // One byte begins a request, so the server is left waiting for the rest of its head.
        slow.back()->send("G");
    }
    // A header byte now and then from each, while the owner loads the page.
    std::atomic<bool> done{false};
    std::thread drip([&] {
        // Continues the "G" sent above and never reaches the blank line that ends a head. One byte
        // each 200 ms means that about 15 have come when the 3 s are over. A timeout that began
        // anew with each byte would never strike; one for the whole request does.
        const std::string head =
            "ET / HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        for (std::size_t i = 0; i < head.size() && !done; ++i) {
            for (auto &c : slow) c->send(head.substr(i, 1));
            std::this_thread::sleep_for(200ms);
        }
    });
    // Lets the slow connections settle in at the server before the owner comes.
    std::this_thread::sleep_for(500ms);
    ownerPageLoads(*this);
    // Past their time, the slow ones are cut, or were refused from the start.
    for (auto &c : slow) EXPECT_TRUE(c->closed(10s));
    // Set before the join so the thread stops at its next byte instead of sending the rest. The
    // checks above are EXPECTs for a reason: leaving the test with the thread not joined would end
    // the whole program.
    done = true;
    drip.join();
}

TEST_F(Connections, LiveStreamsThatAreNeverReadLeaveTheOwnersStreamAndAreDropped) {
    std::vector<std::unique_ptr<RawConnection>> unread;
    int refused = 0;
    for (int i = 0; i < 8; ++i) {
        unread.push_back(std::make_unique<RawConnection>(attacker.c_str(), server->port(), 2048));
        ASSERT_TRUE(unread.back()->ok());
        unread.back()->send(request("GET", "/api/events"));
    }
    // Only the status line is read.
    for (auto &c : unread) {
        if (RawConnection::status(c->receive(5s, 12)) == 503) ++refused;
    }
    // With a share of three, for example, five of the eight would be refused.
    EXPECT_EQ(refused, 8 - limits.streamsPerClient) << "streams beyond one address's share are refused";
    ownerPageLoads(*this);
    // The unread streams fill their buffers and are dropped: that address gets a stream again.
    EXPECT_TRUE(waitUntil(
        [&] {
            // The first streams are still open on this side, as their vector lives until the test
            // ends. A 200 therefore means that the server gave them up and freed a place. The wait
            // allows for the events it takes to fill the buffers.
            RawConnection again(attacker.c_str(), server->port());
            again.send(request("GET", "/api/events"));
            return RawConnection::status(again.receive(3s, 12)) == 200;
        },
        60s));
}

}  // namespace

// ---- item: reads of personal data

using PersonalData = Served;

TEST_F(PersonalData, OnlyTheNamesOfThisServerAreAnsweredAndReadsNeedTheToken) {
    const std::string port = std::to_string(server->port());
    // The token is sent with each of these requests, so a 421 is due to the Host alone. A foreign
    // site can have its name resolve to this machine's address, but the browser still sends that
    // name as Host. The last two names begin with a permitted one, so comparing only the start
    // would let them in.
    const struct {
        std::string host;
        int status;
    } hosts[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"[::1]:" + port, 200},
        {"lumiro.local:" + port, 200},
        {"evil.example:" + port, 421},
        {"127.0.0.1.evil.example:" + port, 421},
        {"lumiro.local.evil.example", 421},
    };
    for (const auto &h : hosts) {
        for (const char *path : {"/", "/api/state", "/api/beats.csv"}) {
            // Sent raw, so that the Host line goes out exactly as the table has it.
            RawConnection raw("127.0.0.1", server->port());
            raw.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: " + h.host +
                     "\r\nX-Lumiro-Token: " + token + "\r\nConnection: close\r\n\r\n");
            const int status = RawConnection::status(raw.receive(10s));
            // beats.csv has nothing yet: 404 is its answer to a request that is let in.
            const int expected = h.status == 200 && std::string(path) == "/api/beats.csv" ? 404 : h.status;
            EXPECT_EQ(status, expected) << h.host << path;
        }
    }
    // HTTP/1.0 allows a request with no Host at all; a missing name is refused like a wrong one.
    RawConnection noHost("127.0.0.1", server->port());
    noHost.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(RawConnection::status(noHost.receive(10s)), 421);

    // Reads without the token, with a wrong one, in the header or the cookie.
    const httplib::Headers without[] = {{},
                                        {{"X-Lumiro-Token", "wrong-token-0123456789"}},
                                        {{"Cookie", "lumiro-token-" + port + "=wrong-token-0123456789"}},
                                        {{"Cookie", "other=" + token}}};
    // The last case carries the right token under another cookie's name, which must not count.
    for (const auto &headers : without) {
        for (const char *path : {"/api/state", "/api/events", "/api/beats.csv"}) {
            auto res = client->Get(path, headers);
            ASSERT_TRUE(res) << path;
            EXPECT_EQ(res->status, 403) << path;
            // ann is the record in the folder, so the refusal must not let the name slip out in
            // its text.
            EXPECT_EQ(res->body.find("ann"), std::string::npos) << path;
        }
    }
    EXPECT_EQ(client->Get("/")->status, 200) << "the page itself holds nothing personal";

    // Opening the token link sets the cookie, HTTP-only; a wrong token sets none.
    auto wrong = client->Get("/?token=wrong-token-0123456789");
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
    auto opened = client->Get(("/?token=" + token).c_str());
    ASSERT_TRUE(opened);
    const std::string cookie = opened->get_header_value("Set-Cookie");
    // rfind with position 0 looks at the start only, so this asks whether the cookie begins with
    // the text. The port is part of the name because browsers do not keep cookies apart by port:
    // two servers on one host would overwrite each other's.
    EXPECT_EQ(cookie.rfind("lumiro-token-" + port + "=" + token + ";", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    // The cookie alone serves the reads, the live events among them, but changes nothing.
    const httplib::Headers withCookie{{"Cookie", "theme=dark; " + cookie.substr(0, cookie.find(';'))}};
    auto read = client->Get("/api/state", withCookie);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
    int events = 0;
    client->Get("/api/events", withCookie, [&](const char *, std::size_t) { return ++events < 2; });
    EXPECT_GE(events, 1);
    // Browsers attach cookies to requests by themselves, whichever page caused them, so a cookie
    // does not prove that the owner's page asked. Changes need the token in the header, which a
    // page has to add knowingly.
    auto change = client->Post("/api/pulse/start", withCookie, "{}", json.c_str());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->status, 403);
}

// ---- item: large folders

struct LargeFolder : Served {
    // Writes users.txt before Served::SetUp, which creates its own only when none is there. The
    // numbers run from 100000 to 199999, all six digits long, so sorting by name would keep the
    // order of the file.
    void SetUp() override {
        std::string records = "ann/99/99/99\n";
        for (int i = 0; i < 100000; ++i) records += "user" + std::to_string(100000 + i) + "/99/99/99\n";
        writeFile(dir.file("users.txt"), records);
        Served::SetUp();
    }
};

TEST_F(LargeFolder, TheUserListComesAPageAtATimeAndTheLiveStreamsStayBounded) {
    auto first = get("/api/state");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_LT(first->body.size(), 64u * 1024) << "one page of users, not all of them";
    const auto state = nlohmann::json::parse(first->body);
    EXPECT_EQ(state["userCount"], 100001);
    ASSERT_EQ(state["users"].size(), 100u);
    EXPECT_EQ(state["users"][0]["name"], "ann");

    // ann is at offset 0 and user100000 at 1, so offset 100 is user100099. From 99990 only 11 of
    // the 100001 records are left. A limit of 100000 is cut to 500, an offset past the end gives
    // an empty page, and values that make no sense fall back to offset 0 and 100 users.
    const struct {
        const char *query;
        std::size_t size;
        const char *firstName;
    } pages[] = {
        {"?offset=100&limit=50", 50, "user100099"}, {"?offset=99990&limit=500", 11, "user199989"},
        {"?offset=0&limit=100000", 500, "ann"},     {"?offset=200000", 0, ""},
        {"?offset=abc&limit=-1", 100, "ann"},
    };
    for (const auto &p : pages) {
        auto res = get(std::string("/api/state") + p.query);
        ASSERT_TRUE(res) << p.query;
        const auto page = nlohmann::json::parse(res->body);
        ASSERT_EQ(page["users"].size(), p.size) << p.query;
        // An empty page has no first entry to look at.
        if (p.size > 0) {
            EXPECT_EQ(page["users"][0]["name"], p.firstName) << p.query;
        }
        EXPECT_EQ(page["userCount"], 100001) << p.query;
    }

    // Four live pages at once: every event small, the users in them a page.
    std::vector<std::thread> pagesOpen;
    std::atomic<std::size_t> largest{0};
    std::atomic<int> withUsers{0};
    for (int i = 0; i < 4; ++i) {
        // The lambdas refer to the test's own variables, which is sound because all the threads
        // are joined before those go out of scope.
        pagesOpen.emplace_back([&] {
            httplib::Client live("127.0.0.1", server->port());
            live.set_read_timeout(30, 0);
            std::string stream;
            int events = 0;
            live.Get("/api/events", httplib::Headers{{"X-Lumiro-Token", token}},
                     [&](const char *data, std::size_t n) {
                         stream.append(data, n);
                         for (std::size_t end; (end = stream.find("\n\n")) != std::string::npos;
                              stream.erase(0, end + 2)) {
                             // Raises the shared maximum without a lock. If another thread changes
                             // it in between, the exchange fails and loads the new value into
                             // seen: with end 900 and seen 500, a 1000 stored meanwhile ends the
                             // loop and is kept.
                             std::size_t seen = largest;
                             while (end > seen && !largest.compare_exchange_weak(seen, end)) {
                             }
                             const auto e = nlohmann::json::parse(stream.substr(6, end - 6));
                             if (e.contains("users")) {
                                 EXPECT_EQ(e["users"].size(), UserDirectory::pageSize);
                                 EXPECT_EQ(e["userCount"], 100001);
                                 ++withUsers;
                             }
                             ++events;
                         }
                         return events < 13;
                     });
        });
    }
    for (auto &t : pagesOpen) t.join();
    // Two events with users per stream on average: the 13 events read from each do not all carry
    // the list.
    EXPECT_GE(withUsers.load(), 8);
    EXPECT_LT(largest.load(), 64u * 1024);
}

// Two servers on one folder would each start a stressmon there: the second is refused.
TEST(ServerStartUp, ASecondServerOnTheFolderIsRefused) {
    ScratchDir dir;
    writeFile(dir.file("token"), token + "\n");
    // Both servers get the same arguments. Port 0 gives each a port of its own, so the folder is
    // the only thing they can quarrel over.
    const std::vector<std::string> args{"--dir",       dir.path(),     "--listen",
                                        "127.0.0.1:0", "--token-file", dir.file("token")};
    ChildProcess first(std::string(LUMIRO_BIN_DIR) + "/lumiro-web", dir.path(), {{"LUMIRO_SIM", "1"}}, args);
    // The link is printed once the server is up, so by then the first one holds the lock; starting
    // the second earlier would leave open which of them wins.
    ASSERT_TRUE(first.waitForOutput(
        [](const std::string &out) { return out.find("/?token=") != std::string::npos; }, 20s))
        << first.err();
    ChildProcess second(std::string(LUMIRO_BIN_DIR) + "/lumiro-web", dir.path(), {{"LUMIRO_SIM", "1"}}, args);
    EXPECT_EQ(second.waitExit(20s), 1);
    EXPECT_EQ(second.err(), "lumiro-web: flock " + dir.path() +
                                "/lumiro-web.lock: another lumiro-web serves this folder; stop it first\n");
    EXPECT_EQ(second.out(), "");
    EXPECT_TRUE(first.running());
}

// What the server needs from the command line, refused at start with the reason.
TEST(ServerStartUp, AFolderOrFileItNeedsThatIsNotThereIsRefused) {
    ScratchDir dir;
    const std::string web = std::string(LUMIRO_BIN_DIR) + "/lumiro-web";
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--dir", dir.file("none")}, "lumiro-web: no working folder " + dir.file("none") + "\n"},
        {{"--token-file", dir.file("none")},
         "lumiro-web: cannot read the token from " + dir.file("none") + ": No such file or directory\n"},
        {{"--coefficients", dir.file("none.dat")},
         "lumiro-web: cannot read the coefficients " + dir.file("none.dat") +
             ": No such file or directory\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"--listen", "127.0.0.1:0"};
        // The other cases get a valid folder, so that the one thing wrong is what the case names.
        // The --dir case brings its own.
        if (c.args[0] != "--dir") args.insert(args.end(), {"--dir", dir.path()});
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess server(web, dir.path(), {{"LUMIRO_SIM", "1"}}, args);
        EXPECT_EQ(server.waitExit(20s), 1) << c.says;
        // Compared whole: the reason is all that is said, with nothing before or after it.
        EXPECT_EQ(server.err(), c.says);
        EXPECT_EQ(server.out(), "");
    }
}

// A --bin folder without the programs is said at start, each missing one by name, and the
// page is served all the same: one of the two may be all a user wants.
TEST(ServerStartUp, ProgramsMissingFromTheBinFolderAreNamedAndItServesOn) {
    ScratchDir dir, bin;
    const std::string web = std::string(LUMIRO_BIN_DIR) + "/lumiro-web";
    // Builds the line expected for one missing program. The cases join them with stressmon first,
    // the order in which the server reports them.
    const auto missing = [&](const std::string &program, const std::string &needs) {
        return "lumiro-web: cannot run " + bin.file(program) + ": No such file or directory; " + needs +
               " will not start (--bin names the programs' folder)\n";
    };
    const struct {
        std::vector<std::string> present;
        std::string says;
    } cases[] = {
        {{}, missing("stressmon", "stress sessions") + missing("pulsemeter", "the live pulse")},
        {{"stressmon"}, missing("pulsemeter", "the live pulse")},
        {{"stressmon", "pulsemeter"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.present.size());
        // Clears what the previous case left. A file that is not there makes unlink fail, which
        // does not matter here.
        for (const char *program : {"stressmon", "pulsemeter"}) ::unlink(bin.file(program).c_str());
        for (const auto &program : c.present) {
            // An empty script will do, since no session or pulse is started; the mode below makes
            // it a program that can be run.
            writeFile(bin.file(program), "#!/bin/sh\n");
            ASSERT_EQ(::chmod(bin.file(program).c_str(), 0755), 0);
        }
        ChildProcess server(web, dir.path(), {{"LUMIRO_SIM", "1"}},
                            {"--dir", dir.path(), "--listen", "127.0.0.1:0", "--bin", bin.path()});
        ASSERT_TRUE(server.waitForOutput(
            [](const std::string &out) { return out.find("/?token=") != std::string::npos; }, 20s))
            << server.err();
        // Said before the address, so whole by now.
        EXPECT_EQ(server.err(), c.says);
        EXPECT_TRUE(server.running());
    }
}

// A second server on a port the first serves is refused, not given a share of its connections.
TEST(ServerStartUp, ASecondServerOnThePortIsRefused) {
    // Two folders, so the lock on the folder cannot be the reason for the refusal and only the
    // port is shared.
    ScratchDir dir, other;
    writeFile(dir.file("token"), token + "\n");
    const std::string web = std::string(LUMIRO_BIN_DIR) + "/lumiro-web";
    ChildProcess first(web, dir.path(), {{"LUMIRO_SIM", "1"}},
                       {"--dir", dir.path(), "--listen", "127.0.0.1:0", "--token-file", dir.file("token")});
    ASSERT_TRUE(first.waitForOutput(
        [](const std::string &out) { return out.find("/?token=") != std::string::npos; }, 20s))
        << first.err();
    const std::string out = first.out();
    const std::size_t colon = out.find(':', out.find("open http://127.0.0.1") + 12);
    // Through a number and back, which drops the rest of the output: "41234/?token=..." becomes
    // "41234".
    const std::string port = std::to_string(std::stoi(out.substr(colon + 1)));
    // If both sockets had SO_REUSEPORT set, Linux would let the two listen side by side and split
    // the connections between them; this start has to fail instead.
    ChildProcess second(web, other.path(), {{"LUMIRO_SIM", "1"}},
                        {"--dir", other.path(), "--listen", "127.0.0.1:" + port});
    EXPECT_EQ(second.waitExit(20s), 1);
    EXPECT_EQ(second.err(),
              "lumiro-web: cannot listen on 127.0.0.1:" + port +
                  ": Address already in use (another server has the port; --listen ADDR:PORT gives "
                  "another)\n");
    EXPECT_EQ(second.out(), "");
    EXPECT_TRUE(first.running());
}

// ---- item: the server's own files read with the programs' bounded reader

using FolderFiles = Served;

// Opening a FIFO to read normally waits until someone opens it to write, and /dev/zero never comes
// to an end, so a plain read of either would hold the request for good. No one writes to these
// FIFOs.
TEST_F(FolderFiles, FifosAndDevicesInPlaceOfTheFilesAreRefusedWithoutBlocking) {
    const std::string pulse = dir.file("pulse");
    ASSERT_EQ(::mkdir(pulse.c_str(), 0755), 0);
    // SetUp has written a users.txt, and mkfifo fails on a path that exists.
    ASSERT_EQ(::unlink(dir.file("users.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("users.txt").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("eventlog.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((pulse + "/beats.csv").c_str(), 0644), 0);
    // With a shorter timeout than the fixture's client, a held request shows as a missing result
    // after 10 s.
    httplib::Client quick("127.0.0.1", server->port());
    quick.set_read_timeout(10, 0);
    const httplib::Headers withToken{{"X-Lumiro-Token", token}};
    auto state = quick.Get("/api/state", withToken);
    ASSERT_TRUE(state) << "a FIFO for users.txt held the request";
    EXPECT_EQ(state->status, 200);
    EXPECT_EQ(nlohmann::json::parse(state->body)["userCount"], 0);
    auto beats = quick.Get("/api/beats.csv", withToken);
    ASSERT_TRUE(beats) << "a FIFO for beats.csv held the request";
    // Not the 404 of a folder without beats: the file is there but cannot be used, and the answer
    // keeps the two apart.
    EXPECT_EQ(beats->status, 500) << beats->body;

    // users.txt a link to /dev/zero: read up to its bound, then passed over.
    ASSERT_EQ(::unlink(dir.file("users.txt").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("users.txt").c_str()), 0);
    state = quick.Get("/api/state", withToken);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);

    // Regular files again are read as ever.
    ASSERT_EQ(::unlink(dir.file("users.txt").c_str()), 0);
    // The last line has no line end and still counts as a record, hence 2 below.
    writeFile(dir.file("users.txt"), "ann/99/99/99\nbob/99/99/99");
    EXPECT_TRUE(waitUntil([&] {
        auto res = quick.Get("/api/state", withToken);
        return res && nlohmann::json::parse(res->body)["userCount"] == 2;
    }));
}

TEST_F(FolderFiles, AFifoForExitTxtFailsTheRequestAndLeavesTheServerFree) {
    ASSERT_EQ(::mkfifo(dir.file("exit.txt").c_str(), 0644), 0);
    auto started = post("/api/session", R"({"name":"ann"})");
    ASSERT_TRUE(started);
    // 200 says only that the request was taken up. The control files are dealt with afterwards, so
    // the failure appears in the state and not in this answer.
    EXPECT_EQ(started->status, 200);
    // The request ends with the reason, and the next one is taken (not 409 for good).
    ASSERT_TRUE(waitUntil([&] {
        // state() gives an empty value when the read fails, and operator[] on a const json must
        // not be used with a missing key, so contains has to come first.
        const auto s = state();
        return s.contains("stress") && s["stress"]["activity"] == "idle" &&
               s["stress"]["problem"].get<std::string>().find("exit.txt is not a regular file") !=
                   std::string::npos;
    })) << state().dump();
    auto again = post("/api/session", R"({"name":"ann"})");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    // The FIFO is still there, so this request fails as well; waiting for idle lets it finish
    // before the server is stopped.
    EXPECT_TRUE(waitUntil([&] { return state()["stress"]["activity"] == "idle"; }));
}
