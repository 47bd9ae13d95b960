#pragma once

#include <MQTTAsync.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "lab/MqttClient.h"
#include "lab/StationMessage.h"

// A station's link to the broker. Every message is published with QoS 1 and kept in the
// client's spool on disc until the broker acknowledges it; while the broker is away the
// client reconnects by itself and the spool holds up to spoolMax messages, the oldest dropped
// (and counted) beyond. The station's status is retained: "online" at each connection,
// "offline" as its last will when the connection ends without a goodbye.
class StationPublisher {
public:
    StationPublisher(MqttClient::Settings settings, std::string station);
    StationPublisher(const StationPublisher &) = delete;
    StationPublisher &operator=(const StationPublisher &) = delete;
    ~StationPublisher();

    // Starts connecting and returns at once.
    void start();
    // From the main loop about once a second: a first connection that failed is tried again.
    void look();
    void publish(const StationMessage &message);
    // Waits until the broker has every message or the time is out; false on the time-out.
    bool drain(std::chrono::milliseconds timeout);
    // Says goodbye: the status goes "offline" at once, not as a last will.
    void stop();

    // The broker refused this station's credentials or rights: it takes nothing from it.
    bool refused() const { return client.refused() || publishRefused.load(); }
    uint64_t dropped() const { return droppedCount.load(); }
    int pending() const;

private:
    static void onConnected(void *context, char *cause);
    static void onConnectionLost(void *context, char *cause);
    static void onPublishFailure(void *context, MQTTAsync_failureData5 *data);

    void publishStatus(const char *status);

    MqttClient client;
    std::string station;
    std::string statusTopic;
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    std::atomic<bool> connected{false};
    std::atomic<bool> publishRefused{false};
    std::atomic<bool> statusDue{false};  // "online" waits for room in a full spool
    std::atomic<uint64_t> droppedCount{0};
    std::atomic<uint64_t> droppedAtLoss{0};
};
