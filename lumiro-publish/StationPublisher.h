#pragma once

#include <MQTTAsync.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lab/MqttClient.h"
#include "lab/SpoolFile.h"
#include "lab/StationMessage.h"
#include "tickio/FileDescriptor.h"

// A station's link to the broker. Every message goes first into the station's spool on disc
// (keyed by its sequence number) and leaves it when the broker acknowledges it (QoS 1). Only
// while connected are messages handed to the MQTT client, oldest first, at most `window`
// unacknowledged at a time; a lost connection ends its client, and the next one (a new
// client, a new session) sends again, in order, all that was not acknowledged, so the lab sees
// each message in order, a repeat at worst, which it drops by number. While the broker is
// away the spool holds up to spoolMax messages, the oldest dropped (and counted) beyond. The
// station's status is retained: "online" at each connection, "offline" as its last will when
// the connection ends without a goodbye.
//
// All of it runs on the caller's thread (the main loop); the client's callbacks only note
// what happened and wake that loop through wakeFd().
class StationPublisher {
public:
    static constexpr std::size_t window = 64;

    // Opens (or makes) the spool file for this station and broker in spoolDir. Throws
    // std::runtime_error.
    StationPublisher(MqttClient::Settings settings, std::string station, int spoolMax);
    StationPublisher(const StationPublisher &) = delete;
    StationPublisher &operator=(const StationPublisher &) = delete;
    ~StationPublisher();

    // Starts connecting and returns at once.
    void start();
    // Readable when the client has news (a connection made or lost, room in a full window):
    // the main loop then calls look().
    int wakeFd() const { return wakeRead.get(); }
    // From the main loop at each wake and about once a second: takes the acknowledgements,
    // starts a new connection for a lost one, sends what waits.
    void look();
    void publish(const StationMessage &message);
    // Waits until the broker has every message or the time is out; false on the time-out.
    bool drain(std::chrono::milliseconds timeout);
    // Says goodbye: the status goes "offline" at once, not as a last will.
    void stop();

    // The broker refused this station's credentials or rights: it takes nothing from it.
    bool refused() const { return (client && client->refused()) || publishRefused.load(); }
    uint64_t dropped() const { return droppedCount; }
    // Messages in the spool, those sent and not yet acknowledged among them.
    std::size_t pending() const { return spool.size(); }

private:
    static void onConnected(void *context, char *cause);
    static void onConnectionLost(void *context, char *cause);
    static void onDelivered(void *context, MQTTAsync_successData5 *data);
    static void onPublishFailure(void *context, MQTTAsync_failureData5 *data);

    void takeUpOlderRecords();
    void newClient();
    void takeAcknowledgements();
    void send();
    void publishStatus(const char *status);
    void wake();

    MqttClient::Settings settings;
    std::string station;
    std::string statusTopic;
    int spoolMax;
    SpoolFile spool;
    std::unique_ptr<MqttClient> client;  // one for each connection
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    FileDescriptor wakeRead, wakeWrite;

    // Set by the client's callbacks.
    std::atomic<bool> up{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> windowFull{false};
    std::atomic<bool> publishRefused{false};
    std::mutex ackGuard;
    std::vector<uint64_t> acknowledged;  // sequence numbers the broker has

    // The main loop's own.
    bool online = false;
    bool everOnline = false;
    std::set<uint64_t> inFlight;  // handed to this connection, not yet acknowledged
    std::string sentUpTo;         // the key of the last message handed to this connection
    uint64_t droppedCount = 0;
    uint64_t droppedAtLoss = 0;
};
