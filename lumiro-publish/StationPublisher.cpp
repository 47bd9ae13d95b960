#include "lumiro-publish/StationPublisher.h"

#include <cstring>
#include <thread>

#include "tickio/Diagnostic.h"

StationPublisher::StationPublisher(MqttClient::Settings settings, std::string name)
    : client(std::move(settings)),
      station(std::move(name)),
      statusTopic(StationMessage::topicOf(station, "status")) {
    MQTTAsync_setConnected(client.handle(), this, onConnected);
    MQTTAsync_setConnectionLostCallback(client.handle(), this, onConnectionLost);
    will.topicName = statusTopic.c_str();
    will.message = "offline";
    will.retained = 1;
    will.qos = 1;
}

StationPublisher::~StationPublisher() {
    stop();
}

void StationPublisher::start() {
    client.connect(&will);
}

void StationPublisher::look() {
    client.look();
    if (connected && statusDue && pending() < client.settings().spoolMax && statusDue.exchange(false)) {
        publishStatus("online");
    }
}

void StationPublisher::onConnected(void *context, char *) {
    auto *self = static_cast<StationPublisher *>(context);
    self->connected = true;
    const bool again = self->client.connected();
    // The client drops the oldest message for a new one when the spool is full, the status's
    // too: with a full spool the status waits until the spool has room.
    if (self->pending() < self->client.settings().spoolMax) {
        self->publishStatus("online");
    } else {
        self->statusDue = true;
    }
    const uint64_t lost = self->droppedCount - self->droppedAtLoss;
    const std::string dropped =
        lost > 0 ? "; " + std::to_string(lost) + " oldest were dropped from the full spool" : "";
    self->client.note(again ? "connected again; the spooled messages go now" + dropped
                            : "connected as station " + self->station + dropped);
}

void StationPublisher::onConnectionLost(void *context, char *cause) {
    auto *self = static_cast<StationPublisher *>(context);
    self->connected = false;
    self->droppedAtLoss = self->droppedCount.load();
    self->client.note(std::string("connection lost") +
                      (cause != nullptr ? std::string(" (") + cause + ")" : "") + "; messages wait in " +
                      self->client.settings().spoolDir);
}

void StationPublisher::onPublishFailure(void *context, MQTTAsync_failureData5 *data) {
    auto *self = static_cast<StationPublisher *>(context);
    if (data == nullptr || !MqttClient::permanent(data->reasonCode)) return;  // sent again on reconnection
    if (self->publishRefused.exchange(true)) return;                          // said once
    self->client.note("publish under lumiro/" + self->station + "/: " +
                      MqttClient::reasonText(data->reasonCode, data->code, data->message) + " (user " +
                      self->client.settings().credentials.username + " may publish under lumiro/" +
                      self->client.settings().credentials.username + "/ only)");
}

void StationPublisher::publishStatus(const char *status) {
    MQTTAsync_message m = MQTTAsync_message_initializer;
    m.payload = const_cast<char *>(status);
    m.payloadlen = static_cast<int>(std::strlen(status));
    m.qos = 1;
    m.retained = 1;
    MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
    r.onFailure5 = onPublishFailure;
    r.context = this;
    (void)MQTTAsync_sendMessage(client.handle(), statusTopic.c_str(), &m, &r);
}

int StationPublisher::pending() const {
    MQTTAsync_token *tokens = nullptr;
    if (MQTTAsync_getPendingTokens(client.handle(), &tokens) != MQTTASYNC_SUCCESS || tokens == nullptr)
        return 0;
    int n = 0;
    while (tokens[n] != -1) ++n;
    MQTTAsync_free(tokens);
    return n;
}

void StationPublisher::publish(const StationMessage &message) {
    const int max = client.settings().spoolMax;
    if (!connected && pending() >= max) {
        // The client drops the oldest to make room for this one.
        const uint64_t d = ++droppedCount;
        if (d - droppedAtLoss == 1 || d % 1000 == 0) {
            client.note("the spool is full at " + std::to_string(max) +
                        " messages: the oldest are dropped, " + std::to_string(d) + " so far");
        }
    }
    const std::string topic = message.topic();
    const std::string payload = message.payload();
    MQTTAsync_message m = MQTTAsync_message_initializer;
    m.payload = const_cast<char *>(payload.data());
    m.payloadlen = static_cast<int>(payload.size());
    m.qos = 1;
    MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
    r.onFailure5 = onPublishFailure;
    r.context = this;
    const int rc = MQTTAsync_sendMessage(client.handle(), topic.c_str(), &m, &r);
    if (rc != MQTTASYNC_SUCCESS) client.note("publish " + topic + ": " + MQTTAsync_strerror(rc));
}

bool StationPublisher::drain(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending() > 0) {
        if (refused() || std::chrono::steady_clock::now() >= deadline) return false;
        look();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void StationPublisher::stop() {
    if (!connected.exchange(false)) return;
    publishStatus("offline");
    MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer5;
    d.timeout = 2000;
    // A goodbye that sends no will: the status just published says why it went.
    d.reasonCode = MQTTREASONCODE_NORMAL_DISCONNECTION;
    (void)MQTTAsync_disconnect(client.handle(), &d);
    for (int i = 0; i < 100 && MQTTAsync_isConnected(client.handle()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
