#pragma once

#include <MQTTAsync.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "lab/MqttClient.h"
#include "lumiro-lab/LabBoard.h"

// The lab's subscription to every station (lumiro/+/+, QoS 1). Its session is kept by the
// broker over reconnects and restarts, so messages that came while the lab was away are
// handed on when it is back; each is given to the board, and the ones taken are passed on.
class LabSubscriber {
public:
    using Listener = std::function<void(const LabBoard::Taken &)>;

    LabSubscriber(MqttClient::Settings settings, LabBoard &board, Listener listener);
    LabSubscriber(const LabSubscriber &) = delete;
    LabSubscriber &operator=(const LabSubscriber &) = delete;
    ~LabSubscriber();

    void start();
    // From the main loop now and then: a first connection that failed is tried again.
    void look();
    // The broker refused the lab's credentials: it will not let it in.
    bool refused() const { return client.refused(); }

private:
    static void onConnected(void *context, char *cause);
    static void onConnectionLost(void *context, char *cause);
    static void onSubscribeFailure(void *context, MQTTAsync_failureData5 *data);
    static int onMessage(void *context, char *topic, int topicLength, MQTTAsync_message *message);

    MqttClient client;
    LabBoard &board;
    Listener listener;
};
