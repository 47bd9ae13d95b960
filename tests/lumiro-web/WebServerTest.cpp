// Every endpoint of lumiro-web through an HTTP client, on the real stressmon and pulsemeter on
// the simulated sensor: the bad requests are refused with a 4xx and write nothing.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/lumiro-web/Served.h"
#include "tests/support/ChildProcess.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// One POST the server must refuse: withToken goes to post as its third argument, and status is the
// exact code expected. The path and body are std::string rather than pointers because some bodies
// are put together at run time, such as the names of 33 and 3000 letters.
struct Bad {
    const char *what;
    std::string path, body;
    bool withToken;
    int status;
};

using WebServerEndpoints = Served;

// Sends the table of refused POSTs, then wrong tokens, then a wrong content type. The snapshot is
// taken once before and compared once after them all, so a stray write fails the test at its end
// without naming the request that caused it.
TEST_F(WebServerEndpoints, BadRequestsGet4xxAndWriteNothing) {
    // 3 * 1024 * 1024 is 3145728 letters. The text is not JSON either, so the 413 expected for it,
    // rather than 400, shows that the size is judged before the content.
    const std::string megabytes(std::size_t{3} * 1024 * 1024, 'a');
    // The 403 and 409 rows carry well-formed bodies, so only the missing token or the present
    // state can refuse them: ann already has a record and no session runs. The limits are tried
    // from just outside, with 33 letters for a name, 601 s for a phase, and 89 s and 3601 s for a
    // baseline rest; the rest of "90" in quotes is refused for its type.
    const Bad bad[] = {
        {"no token", "/api/users", R"({"name":"eve","rest_s":1,"run_s":1})", false, 403},
        {"no token for a session", "/api/session", R"({"name":"ann"})", false, 403},
        {"no token for the pulse", "/api/pulse/start", "{}", false, 403},
        {"bad name", "/api/users", R"({"name":"../eve","rest_s":1,"run_s":1})", true, 400},
        {"name with a slash", "/api/session", R"({"name":"ann/99/99/99"})", true, 400},
        {"name with a newline", "/api/users", R"({"name":"eve\nann","rest_s":1,"run_s":1})", true, 400},
        {"long name", "/api/users", R"({"name":")" + std::string(33, 'e') + R"(","rest_s":1,"run_s":1})",
         true, 400},
        {"very long name", "/api/session", R"({"name":")" + std::string(3000, 'e') + R"("})", true, 400},
        {"empty name", "/api/session", R"({"name":""})", true, 400},
        {"name not a text", "/api/session", R"({"name":7})", true, 400},
        {"no name", "/api/session", R"({})", true, 400},
        {"phase too long", "/api/users", R"({"name":"eve","rest_s":601,"run_s":1})", true, 400},
        {"phase not a number", "/api/users", R"({"name":"eve","rest_s":"1","run_s":1})", true, 400},
        {"broken JSON", "/api/users", R"({"name":"eve",)", true, 400},
        {"JSON not an object", "/api/session", R"(["ann"])", true, 400},
        {"record not a flag", "/api/session/record", R"({"on":1})", true, 400},
        {"body of megabytes", "/api/users", megabytes, true, 413},
        {"no record", "/api/session", R"({"name":"bob"})", true, 404},
        {"second record", "/api/users", R"({"name":"ann","rest_s":1,"run_s":1})", true, 409},
        {"record without a session", "/api/session/record", R"({"on":true})", true, 409},
        {"end without a session", "/api/session/end", "{}", true, 409},
        {"no such endpoint", "/api/users/ann", "{}", true, 404},
        {"rest too short", "/api/pulse/start", R"({"user":"ann","figure":"baseline","rest_s":89})", true,
         400},
        {"rest too long", "/api/pulse/start", R"({"user":"ann","figure":"baseline","rest_s":3601})", true,
         400},
        {"rest not a number", "/api/pulse/start", R"({"user":"ann","figure":"baseline","rest_s":"90"})", true,
         400},
    };
    const std::string before = snapshot();
    for (const auto &b : bad) {
        auto res = post(b.path, b.body, b.withToken);
        // A result without a response tests false, and the lines below dereference it, so the test
        // has to stop here.
        ASSERT_TRUE(res) << b.what;
        EXPECT_EQ(res->status, b.status) << b.what << ": " << res->body;
        EXPECT_NE(res->body.find("\"error\""), std::string::npos) << b.what << ": " << res->body;
    }
    // A wrong token, and the right one in the wrong place.
    for (const auto &headers :
         {httplib::Headers{{"X-Lumiro-Token", "wrong-token-0123456789"}},
          httplib::Headers{{"X-Lumiro-Token", token + "x"}}, httplib::Headers{{"Authorization", token}}}) {
        // In a test body json is the fixture's string with the content type, which hides the
        // nlohmann::json type; the event parser further down therefore spells the type out in
        // full. The token with an added "x" catches a comparison that stops at the token's own
        // length.
        auto res = client->Post("/api/pulse/start", headers, "{}", json.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    // Token, path and body would do for a session, so the content type is the sole reason for the
    // 415.
    auto plain = client->Post("/api/session", httplib::Headers{{"X-Lumiro-Token", token}},
                              R"({"name":"ann"})", "text/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 415);
    EXPECT_EQ(snapshot(), before);
    // A start that slipped through might leave the files alone, so the running flag is checked as
    // well.
    EXPECT_FALSE(state()["stress"]["running"].get<bool>());
}

TEST_F(WebServerEndpoints, ThePageAndTheReadingEndpoints) {
    // For a 200 row the status must match exactly, while 404 stands for any 4xx. The type is
    // compared as a prefix and holds is searched for anywhere in the body; left empty, as in the
    // rows with "..", both match whatever comes.
    const struct {
        const char *path;
        int status;
        const char *type;
        const char *holds;
    } gets[] = {
        {"/", 200, "text/html", "<canvas id=\"readings-chart\""},
        {"/index.html", 200, "text/html", "/app.js"},
        {"/app.js", 200, "text/javascript", "EventSource"},
        {"/style.css", 200, "text/css", ".chart"},
        {"/api/state", 200, "application/json", "\"users\""},
        {"/api/beats.csv", 404, "application/json", "no beats yet"},
        {"/users.txt", 404, "application/json", "error"},
        {"/../users.txt", 404, "", ""},
        {"/api/../users.txt", 404, "", ""},
    };
    for (const auto &g : gets) {
        auto res = get(g.path);
        ASSERT_TRUE(res) << g.path;
        // Anything but the pages and the API is missing (or refused) and never a file.
        if (g.status == 404) {
            EXPECT_GE(res->status, 400) << g.path;
            EXPECT_LT(res->status, 500) << g.path;
            // The stored user is ann with a stress of 99, so this text in an answer would mean
            // that the content of the users file got out.
            EXPECT_EQ(res->body.find("ann/99"), std::string::npos) << g.path;
        } else {
            EXPECT_EQ(res->status, g.status) << g.path;
        }
        EXPECT_EQ(res->get_header_value("Content-Type").rfind(g.type, 0), 0u) << g.path;
        EXPECT_NE(res->body.find(g.holds), std::string::npos) << g.path;
    }
    const auto users = state()["users"];
    // Indexing a const JSON array past its end is undefined, so the size has to be certain before
    // users[0] is read.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["name"], "ann");
    EXPECT_EQ(users[0]["stress"], 99);

    // The live events: one at a time, each a whole "data:" line of JSON.
    std::string stream;
    int events = 0;
    // Get blocks while events keep coming and ends when the receiver returns false. Its result is
    // not checked, because a request cancelled that way counts as failed; the count of events is
    // checked instead.
    client->Get("/api/events", httplib::Headers{{"X-Lumiro-Token", token}},
                [&](const char *data, std::size_t length) {
                    stream.append(data, length);
                    // A chunk may hold half an event or several, so the text is kept until a blank
                    // line closes an event. For "data: {}\n\n", end is 8, substr(6, 2) gives "{}",
                    // and 10 characters are erased.
                    for (std::size_t end; (end = stream.find("\n\n")) != std::string::npos;
                         stream.erase(0, end + 2)) {
                        EXPECT_EQ(stream.rfind("data: ", 0), 0u) << stream;
                        const auto e = nlohmann::json::parse(stream.substr(6, end - 6));
                        EXPECT_TRUE(e.contains("stress") && e.contains("pulse") && e.contains("readings"))
                            << e.dump();
                        ++events;
                    }
                    return events < 3;
                });
    EXPECT_EQ(events, 3);
}

// Follows the sensor from the pulse meter to a stress session and checks that whichever holds it
// keeps the other out. The steps build on one another: the session can start only because the
// meter was stopped before it.
TEST_F(WebServerEndpoints, OneProgramOnTheSensorAndTheBeatsToDownload) {
    auto started = post("/api/pulse/start", "{}");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;
    // Until the meter has seen a beat or lost the light, whether a finger is there is not known.
    EXPECT_FALSE(state()["pulse"]["known"].get<bool>()) << state().dump();
    // Taken with the meter already running, so the comparison below covers just the two refused
    // requests.
    const std::string before = snapshot();
    for (const auto &[path, body] :
         {std::pair<const char *, const char *>{"/api/session", R"({"name":"ann"})"},
          {"/api/users", R"({"name":"eve","rest_s":1,"run_s":1})"}}) {
        auto res = post(path, body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 409) << path << ": " << res->body;
    }
    EXPECT_EQ(snapshot(), before);

    // Beats come in real time, so the state is polled. Two beats are the fewest that enclose an
    // interval, from which a rate can be worked out.
    ASSERT_TRUE(waitUntil([&] { return state()["pulse"]["beats"].get<int>() >= 2; })) << state().dump();
    EXPECT_TRUE(state()["pulse"]["known"].get<bool>());
    EXPECT_TRUE(state()["pulse"]["finger"].get<bool>());
    auto csv = get("/api/beats.csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_EQ(csv->body.rfind("time_s,ibi_ms,bpm,quality,flag\n", 0), 0u) << csv->body;
    EXPECT_NE(csv->get_header_value("Content-Disposition").find("beats.csv"), std::string::npos);
    // Accepts 69 to 75 beats per minute from the simulated sensor.
    EXPECT_NEAR(state()["pulse"]["bpm"].get<double>(), 72.0, 3.0);

    auto stopped = post("/api/pulse/stop", "{}");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 200);
    EXPECT_FALSE(state()["pulse"]["running"].get<bool>());
    // Stopped twice: nothing runs, and the answer says so rather than "stopped".
    auto again = post("/api/pulse/stop", "{}");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409) << again->body;
    EXPECT_NE(again->body.find("the pulse meter is not running"), std::string::npos) << again->body;

    // With the pulse stopped, a stress session may have the sensor.
    auto session = post("/api/session", R"({"name":"ann"})");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, 200) << session->body;
    // Waits until the session shows in the state, so that the refused pulse start and the end
    // below meet a session that is really under way.
    ASSERT_TRUE(waitUntil([&] { return state()["stress"]["activity"] == "session"; })) << state().dump();
    auto pulseAgain = post("/api/pulse/start", "{}");
    ASSERT_TRUE(pulseAgain);
    EXPECT_EQ(pulseAgain->status, 409);
    auto ended = post("/api/session/end", "{}");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 200);
}

}  // namespace
