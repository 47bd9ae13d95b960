/*
 * Runs one table of Host header values through three checks that differ in listening address and
 * extra names, so each row shows which setting lets a value in.
 */
#include <gtest/gtest.h>

#include "webguard/HostCheck.h"

namespace {

TEST(HostCheck, OnlyTheNamesThisServerIsReachedBy) {
    // The extra name is given in mixed case, and both pi.local and PI.LOCAL must match it.
    const HostCheck loopback("127.0.0.1", {"Pi.Local"});
    // Listening on every address accepts any literal IP, but still no name beyond localhost, since
    // none is listed.
    const HostCheck everyAddress("0.0.0.0", {});
    const HostCheck oneAddress("192.168.1.20", {});
    // Loopback forms pass all three checks. An empty port, a port with letters, an unclosed
    // bracket or a second port refuses the whole value.
    const struct {
        const char *host;
        bool loopback, everyAddress, oneAddress;
    } cases[] = {
        {"127.0.0.1:8080", true, true, true},
        {"127.0.0.1", true, true, true},
        {"127.1.2.3:80", true, true, true},
        {"localhost:8080", true, true, true},
        {"LOCALHOST", true, true, true},
        {"[::1]:8080", true, true, true},
        {"pi.local:8080", true, false, false},
        {"PI.LOCAL", true, false, false},
        {"192.168.1.20:8080", false, true, true},
        {"[fe80::1]:8080", false, true, false},
        {"192.168.1.21", false, true, false},
        // A rebinding page's own names, and what only looks like ours.
        {"evil.example:8080", false, false, false},
        {"127.0.0.1.evil.example", false, false, false},
        {"localhost.evil.example", false, false, false},
        {"pi.local.evil.example", false, false, false},
        {"", false, false, false},
        {"127.0.0.1:", false, false, false},
        {"127.0.0.1:80x", false, false, false},
        {"[::1", false, false, false},
        {"[::1]x", false, false, false},
        {"127.0.0.1:8080:80", false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(loopback.allows(c.host), c.loopback) << c.host;
        EXPECT_EQ(everyAddress.allows(c.host), c.everyAddress) << c.host;
        EXPECT_EQ(oneAddress.allows(c.host), c.oneAddress) << c.host;
    }
}

}  // namespace
