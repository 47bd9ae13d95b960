#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// A real Mosquitto broker for the tests, from a configuration made in a scratch folder: users
// with passwords, the lab's ACL (each station writes under its own topic and reads nothing,
// the lab reads all), persistence on disc, a loopback port chosen free at the first start and
// kept over restarts, and TLS with a CA and certificate made by openssl when asked.
class MosquittoBroker {
public:
    struct User {
        std::string name, password;
    };

    // Whether mosquitto and mosquitto_passwd are installed.
    static bool available();

    MosquittoBroker(std::string dir, const std::vector<User> &users, bool tls = false);

    // Starts it and waits until it takes connections; false (with its log in why) otherwise.
    bool start(std::string &why);
    void kill();  // SIGKILL: no goodbye, no save
    void stop();  // SIGTERM: saves and ends

    // Waits until the broker has written its state to disc after the given time.
    bool savedSince(std::chrono::system_clock::time_point since, std::chrono::milliseconds timeout) const;

    int port() const { return listenPort; }
    std::string url() const;
    std::string caFile() const { return dir + "/ca.pem"; }
    // Everything it logged (every packet each way), for a failure's message.
    std::string log() const;
    // A credentials file of mode 0600 for the user (or any name and password given).
    std::string credentials(const std::string &user, const std::string &password) const;

private:
    void writeConfig() const;

    std::string dir;
    bool tls;
    int listenPort = 0;
    bool started = false;
    std::unique_ptr<ChildProcess> process;
};
