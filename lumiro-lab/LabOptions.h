#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "lab/BrokerOptions.h"

// lumiro-lab's command line.
struct LabOptions : BrokerOptions {
    std::string clientId;  // empty: lumiro-lab-<user name>
    std::string address = "127.0.0.1";
    int port = 8090;                 // 0: any free port (the one taken is printed)
    std::string record;              // a file to append each message taken to; empty: none
    std::vector<std::string> hosts;  // names besides the loopback ones the page may be opened by
    std::string tokenFile;           // empty: a fresh token made at start
    cli::Standard standard = cli::Standard::none;

    static constexpr const char *usage =
        "usage: lumiro-lab --broker URL --credentials FILE [--cafile FILE] [--listen ADDR:PORT]\n"
        "                  [--host NAME]... [--token-file FILE] [--record FILE] [--client-id ID]\n"
        "                  [--help | --version]\n"
        "Follows every station of the lab on the MQTT broker and serves a page that shows them live.\n"
        "  --broker URL        mqtt://HOST[:PORT] on this machine; mqtts://HOST[:PORT] (TLS) elsewhere\n"
        "  --credentials FILE  username= and password= lines, in a file of mode 0600\n"
        "  --cafile FILE       the CA certificate that signed the broker's (mqtts://)\n"
        "  --listen ADDR:PORT  where the page is served (default 127.0.0.1:8090; port 0: any free one)\n"
        "  --host NAME         a name the page may be opened by, besides the address served\n"
        "  --token-file FILE   take the token from FILE's first line instead of making one\n"
        "  --record FILE       append each message taken, once, as STATION SEQ KIND LATENCY_MS LINE\n"
        "  --client-id ID      the lab's MQTT client name, whose session the broker keeps\n"
        "                      (default lumiro-lab-USER)\n"
        "It prints the address to open, with the token the stations' readings need.\n";
    static constexpr cli::Program program{"lumiro-lab", usage};

    // Throws std::invalid_argument with the reason for a bad command line.
    static LabOptions parse(int argc, const char *const argv[]);
};
