#pragma once

#include <MQTTAsync.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "lab/BrokerAddress.h"
#include "lab/Credentials.h"

// One MQTT 5 client of the Eclipse Paho C library's asynchronous API, owned: destroyed when it
// goes. It holds the connect options both sides share (user name and password, TLS with the
// broker's certificate checked against a CA file and its name) and the way to the first
// connection: tried again until the broker takes it or refuses these credentials for good, each
// step said on standard error as "PROGRAM: BROKER: ...". The library keeps nothing on disc and
// takes no message while it is not connected.
//   keepSession: the broker keeps the session over reconnects (the lab view's subscription and
//     what came meanwhile) and the library reconnects by itself;
//   otherwise each connection is new and lasts as long as the client: a station makes a new
//     client when one is lost, and sends again from its own spool what was not acknowledged.
class MqttClient {
public:
    struct Settings {
        BrokerAddress broker;
        Credentials credentials;
        std::string program;  // who speaks on standard error: lumiro-publish, lumiro-lab
        std::string clientId;
        std::string caFile;  // TLS: the CA that signed the broker's certificate; empty: the system's
        // Where messages wait while the broker is away, for the notes; empty: nowhere.
        std::string spoolDir;
        bool keepSession = true;
        int keepAliveSeconds = 10;
    };

    // Throws std::runtime_error with the reason.
    explicit MqttClient(Settings settings);
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;
    ~MqttClient();

    MQTTAsync handle() const { return client; }
    const Settings &settings() const { return config; }

    // Starts connecting (with a last will, if one is given) and returns at once.
    void connect(MQTTAsync_willOptions *will = nullptr);
    // From the main loop now and then: a first connection that failed is tried again.
    void look();
    // At each connection, from the side's connected callback; true when it is a reconnection.
    bool connected();
    // The broker refused these credentials: it will not let this client in.
    bool refused() const { return refusal.load(); }
    // "PROGRAM: BROKER: reason" on standard error.
    void note(const std::string &reason) const;

    // The broker's reason for a refusal, or the library's text for its own error code.
    static std::string reasonText(int reasonCode, int code, const char *message);
    // The broker's reason code for a failed connection: the library gives a refusing CONNACK's
    // code where it gives its own error codes (which are negative).
    static int connectReason(const MQTTAsync_failureData5 *data) {
        if (data == nullptr) return 0;
        return data->reasonCode >= 0x80 ? data->reasonCode : (data->code >= 0x80 ? data->code : 0);
    }
    // A refusal the broker will repeat however often it is asked (credentials, rights).
    static bool permanent(int reasonCode);

private:
    static void onConnectFailure(void *context, MQTTAsync_failureData5 *data);
    // Connect options with the shared parts filled in; they point into this object.
    MQTTAsync_connectOptions connectOptions();

    Settings config;
    MQTTAsync_willOptions *lastWill = nullptr;
    std::atomic<bool> connecting{false};
    std::atomic<bool> everConnected{false};
    std::atomic<bool> refusal{false};
    std::atomic<bool> failureNoted{false};
    std::atomic<bool> ending{false};  // being destroyed: a connect it discards is no failure to say
    std::atomic<int64_t> retryAt{0};  // steady-clock milliseconds
    MQTTAsync client = nullptr;
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    MQTTProperties properties = MQTTProperties_initializer;
};
