#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

// lumiro-web's command line:
//   lumiro-web [--dir DIR] [--listen ADDR:PORT] [--host NAME]... [--token-file FILE] [--bin DIR]
//              [--coefficients FILE]
struct WebOptions {
    std::string dir = ".";  // the working folder of stressmon, and pulsemeter's "pulse" in it
    std::string address = "127.0.0.1";
    int port = 8080;                               // 0: any free port (the one taken is printed)
    std::vector<std::string> hosts;                // names the page is opened by, besides addresses
    std::string tokenFile;                         // empty: a fresh token made at start
    std::string binDir;                            // empty: the folder this program is in
    std::string coefficients;                      // empty: the installed default
    cli::Standard standard = cli::Standard::none;  // --help or --version: answered, nothing run

    static constexpr const char *usage =
        "usage: lumiro-web [--dir DIR] [--listen ADDR:PORT] [--host NAME]... [--token-file FILE]\n"
        "                  [--bin DIR] [--coefficients FILE] [--help | --version]\n"
        "Serves the Lumiro page: stress sessions through stressmon and the live pulse through pulsemeter.\n"
        "  --dir DIR            working folder (default: the current folder)\n"
        "  --listen ADDR:PORT   address to serve (default 127.0.0.1:8080; 0.0.0.0:8080 for the network)\n"
        "  --host NAME          a name the page is opened by (raspberrypi.local, say); loopback names\n"
        "                       and addresses need none. Requests naming another host are refused\n"
        "  --token-file FILE    take the token from FILE's first line instead of making one\n"
        "  --bin DIR            where stressmon and pulsemeter are (default: lumiro-web's own folder)\n"
        "  --coefficients FILE  coeffnoise.dat to copy into DIR when it has none\n"
        "It prints the address to open, with the token that reads and changes need.\n";
    static constexpr cli::Program program{"lumiro-web", usage};

    // Throws std::invalid_argument with the reason for a bad command line.
    static WebOptions parse(int argc, const char *const argv[]);
};
