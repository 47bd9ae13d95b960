// What a request must show before a server of ours answers it, as one table: the Host, then
// the token for changes (header only) and for reads of data (header or cookie).
#include <gtest/gtest.h>

#include <map>

#include "webguard/RequestGuard.h"
#include "webguard/Token.h"

// One const guard answers the whole table, so no row depends on an earlier one.
TEST(RequestGuard, TheHostThenTheTokenForChangesAndForReadsOfData) {
    const std::string tok = "0123456789abcdef0123";
    const RequestGuard guard("lumiro-lab", tok, HostCheck("127.0.0.1", {}));
    // The theme pair comes first, so the token has to be found past another cookie.
    const std::string cookie = "theme=dark; lumiro-token-8090=" + tok;
    struct Case {
        const char *what;
        // In order: method, path, Host, token from the header, token from the address, cookies.
        RequestGuard::Request request;
        // 0 lets the request through, 403 refuses it for want of the right token, 421 for its
        // Host.
        int status;
        // Expected when the right token comes by header or in the page's address, not when the
        // cookie already brought it or the request is refused.
        bool setCookie;
    };
    // Two cookie rows fail for opposite reasons. A Host without a port counts as port 80, so
    // lumiro-token-80 is the right name with a wrong value; at port 8080 the value is right but
    // its name ends in 8090.
    const Case cases[] = {
        {"the page, to anyone who names the server", {"GET", "/", "127.0.0.1:8090", "", "", ""}, 0, false},
        {"the page's script", {"GET", "/app.js", "localhost:8090", "", "", ""}, 0, false},
        {"the page with its token sets the cookie", {"GET", "/", "127.0.0.1:8090", "", tok, ""}, 0, true},
        {"a token in the address of anything but the page is not taken",
         {"GET", "/api/stations", "127.0.0.1:8090", "", tok, ""},
         403,
         false},
        {"a wrong token sets nothing", {"GET", "/", "127.0.0.1:8090", "", tok + "x", ""}, 0, false},
        {"data without the token", {"GET", "/api/stations", "127.0.0.1:8090", "", "", ""}, 403, false},
        {"data with the cookie", {"GET", "/api/events", "127.0.0.1:8090", "", "", cookie}, 0, false},
        {"data with the header", {"GET", "/api/station", "[::1]:8090", tok, "", ""}, 0, true},
        {"data with another cookie",
         {"GET", "/api/events", "127.0.0.1", "", "", "lumiro-token-80=other-token-value"},
         403,
         false},
        {"data with the cookie of the server on another port",
         {"GET", "/api/events", "127.0.0.1:8080", "", "", cookie},
         403,
         false},
        {"a change with the cookie alone", {"POST", "/api/x", "127.0.0.1:8090", "", "", cookie}, 403, false},
        {"a change with the header", {"POST", "/api/x", "127.0.0.1:8090", tok, "", ""}, 0, true},
        {"another name, even with the token",
         {"GET", "/api/stations", "evil.example:8090", tok, "", ""},
         421,
         false},
        {"no Host at all", {"GET", "/", "", "", "", ""}, 421, false},
    };
    for (const Case &c : cases) {
        const RequestGuard::Verdict v = guard.check(c.request);
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(v.setCookie, c.setCookie) << c.what;
    }
    EXPECT_EQ(guard.check({"GET", "/", "evil.example", "", "", ""}).reason,
              "this server is not opened by that name; lumiro-lab --host NAME allows one");
    EXPECT_EQ(guard.check({"GET", "/api/stations", "127.0.0.1", "", "", ""}).reason,
              "reading needs the token: open the address lumiro-lab printed, with its ?token=");
    // The port in the name comes from the Host passed in. HttpOnly keeps the token from page
    // scripts, and SameSite=Strict keeps browsers from sending it with requests made by other
    // sites.
    EXPECT_EQ(guard.cookie("127.0.0.1:8090"),
              "lumiro-token-8090=" + tok + "; Path=/; HttpOnly; SameSite=Strict");
}

// A browser keeps one cookie of a name for 127.0.0.1 whatever the port: lumiro-web and lumiro-lab
// on one machine, each opened with its token, must both still find their own in what it sends.
TEST(RequestGuard, TwoServersOnOneMachineKeepTheirOwnCookies) {
    const RequestGuard web("lumiro-web", "web-token-0123456789", HostCheck("127.0.0.1", {}));
    const RequestGuard lab("lumiro-lab", "lab-token-0123456789", HostCheck("127.0.0.1", {}));
    // Keyed by name alone, as a browser's store ignores the port. If both servers used one name,
    // the second keep would overwrite the first and web.check would no longer find its token.
    std::map<std::string, std::string> jar;
    const auto keep = [&jar](const std::string &setCookie) {
        const std::string pair = setCookie.substr(0, setCookie.find(';'));
        jar[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    };
    keep(web.cookie("127.0.0.1:8080"));
    keep(lab.cookie("127.0.0.1:8090"));
    std::string sent;
    // The map sorts by name, so the 8080 pair comes first and lab must look past it to find its
    // own.
    for (const auto &[name, value] : jar) sent += name + "=" + value + "; ";
    EXPECT_EQ(web.check({"GET", "/api/events", "127.0.0.1:8080", "", "", sent}).status, 0) << sent;
    EXPECT_EQ(lab.check({"GET", "/api/events", "127.0.0.1:8090", "", "", sent}).status, 0) << sent;

    // The colons inside [::1] are not a port separator: with nothing after the bracket the name
    // falls back to 80.
    const std::pair<const char *, const char *> names[] = {{"127.0.0.1:8080", "lumiro-token-8080"},
                                                           {"localhost:8090", "lumiro-token-8090"},
                                                           {"[::1]:8090", "lumiro-token-8090"},
                                                           {"[::1]", "lumiro-token-80"},
                                                           {"raspberrypi.local", "lumiro-token-80"}};
    for (const auto &[host, name] : names) EXPECT_EQ(token::cookieName(host), name) << host;
}
