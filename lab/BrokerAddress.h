#pragma once

#include <string>

// Where the broker is: mqtt://HOST[:PORT] (1883) on this machine, or mqtts://HOST[:PORT] (8883)
// over TLS anywhere. A broker on another machine is reached over TLS only, so that passwords
// and readings never cross a shared network in the clear.
struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;

    // Throws std::invalid_argument with the reason.
    static BrokerAddress parse(const std::string &url);

    // localhost, 127.0.0.0/8 or ::1.
    bool local() const;
    // The form the MQTT client takes: tcp://HOST:PORT or ssl://HOST:PORT.
    std::string clientUri() const;
    // The form it was given in, for messages.
    std::string url() const;
};
