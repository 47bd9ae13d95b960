#include <gtest/gtest.h>

#include "webguard/PageAddress.h"

namespace {

// What both servers print: the address to open, which their Host check lets in.
TEST(PageAddress, NamesTheServedAddressWithThePortAndToken) {
    const struct {
        const char *address;
        int port;
        const char *printed;
    } cases[] = {
        {"127.0.0.1", 8080, "http://127.0.0.1:8080/?token=T0k-en_1"},
        {"192.168.1.20", 8090, "http://192.168.1.20:8090/?token=T0k-en_1"},
        {"::1", 8080, "http://[::1]:8080/?token=T0k-en_1"},
        {"0.0.0.0", 8080, "http://<this machine's address>:8080/?token=T0k-en_1"},
        {"::", 41234, "http://<this machine's address>:41234/?token=T0k-en_1"},
    };
    for (const auto &c : cases) EXPECT_EQ(webguard::pageAddress(c.address, c.port, "T0k-en_1"), c.printed);
}

}  // namespace
