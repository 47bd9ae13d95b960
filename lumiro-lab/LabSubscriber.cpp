/*
 * Follows the stations over MQTT and feeds each message to the board, passing on to the listener
 * only those the board took. The constructor registers the callbacks before start() connects, so
 * no early message is missed. The callbacks are static functions that get the object back from the
 * context pointer, so it must stay at one address while the client can call them. They run on the
 * client library's thread, and so does the listener.
 */
#include "lumiro-lab/LabSubscriber.h"

#include <chrono>

#include "lab/StationMessage.h"
#include "tickio/Diagnostic.h"

namespace {

// Each + stands for exactly one level, so this covers the status and all kinds of every station.
constexpr const char *allStations = "lumiro/+/+";

int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LabSubscriber::LabSubscriber(MqttClient::Settings settings, LabBoard &board, Listener listener)
    : client(std::move(settings)), board(board), listener(std::move(listener)) {
    MQTTAsync_setCallbacks(client.handle(), this, onConnectionLost, onMessage, nullptr);
    MQTTAsync_setConnected(client.handle(), this, onConnected);
}

LabSubscriber::~LabSubscriber() {
    // The MQTT 5 initializer goes with the MQTT 5 callbacks used here; the timeout is in
    // milliseconds.
    MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer5;
    d.timeout = 1000;
    if (MQTTAsync_isConnected(client.handle())) (void)MQTTAsync_disconnect(client.handle(), &d);
}

void LabSubscriber::start() {
    client.connect();
}

void LabSubscriber::look() {
    client.look();
}

void LabSubscriber::onConnected(void *context, char *) {
    auto *self = static_cast<LabSubscriber *>(context);
    // Tells a first connection from a later one, for the wording of the note alone.
    const bool again = self->client.connected();
    // Subscribed again at every connection: a broker that lost the session has lost this too.
    MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
    r.onFailure5 = onSubscribeFailure;
    r.context = self;
    (void)MQTTAsync_subscribe(self->client.handle(), allStations, 1, &r);
    self->client.note(again ? "connected again" : "connected; following lumiro/+/+");
}

void LabSubscriber::onConnectionLost(void *context, char *cause) {
    auto *self = static_cast<LabSubscriber *>(context);
    self->client.note(std::string("connection lost") +
                      (cause != nullptr ? std::string(" (") + cause + ")" : "") + "; reconnecting");
}

void LabSubscriber::onSubscribeFailure(void *context, MQTTAsync_failureData5 *data) {
    auto *self = static_cast<LabSubscriber *>(context);
    // The library may give no failure data, so each part has a fallback.
    self->client.note(std::string("subscribe ") + allStations + ": " +
                      MqttClient::reasonText(data != nullptr ? data->reasonCode : 0,
                                             data != nullptr ? data->code : 0,
                                             data != nullptr ? data->message : nullptr));
}

int LabSubscriber::onMessage(void *context, char *topic, int topicLength, MQTTAsync_message *message) {
    auto *self = static_cast<LabSubscriber *>(context);
    // A length of 0 means the topic ends at its NUL. The payload has no such end and is copied by
    // its length.
    const std::string name =
        topicLength > 0 ? std::string(topic, static_cast<std::size_t>(topicLength)) : topic;
    const std::string payload(static_cast<const char *>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    if (const auto taken = self->board.take(name, payload, wallMs())) {
        if (self->listener) self->listener(*taken);
    }
    // Returning 1 makes this callback the owner of both, so they are freed here, after the copies
    // were made. Returning 0 would have the library deliver the message again.
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    return 1;  // taken: the broker may forget it
}
