/*
 * Makes the first connection of an MQTT client, repeating it until the broker accepts or refuses
 * for good. connect() starts an attempt that ends in the background; a failure reaches
 * onConnectFailure(), which sets either retryAt or refusal, and look() starts the next attempt
 * once retryAt has passed. The flags are atomic because the library's threads and the caller's
 * loop both use them. The side's connected callback has to call connected(), which ends these
 * retries.
 */
#include "lab/MqttClient.h"

#include <chrono>
#include <stdexcept>

#include "tickio/Diagnostic.h"

namespace {

// How long the broker keeps a session whose client went away, in seconds: a station may be
// off the network for a day and still find its unacknowledged messages taken up again.
constexpr unsigned sessionExpirySeconds = 24 * 3600;
constexpr int64_t retryMs = 2000;  // a first connection that failed is tried again after this

// The steady clock does not jump when the wall clock is set, so a retry is neither rushed nor held
// back.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MqttClient::MqttClient(Settings settings) : config(std::move(settings)) {
    // Nothing is taken while not connected: the library's own buffering (and its resending of
    // what was in flight when a connection broke) is not used.
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer5;
    const int rc =
        MQTTAsync_createWithOptions(&client, config.broker.clientUri().c_str(), config.clientId.c_str(),
                                    MQTTCLIENT_PERSISTENCE_NONE, nullptr, &create);
    if (rc != MQTTASYNC_SUCCESS) {
        client = nullptr;
        throw std::runtime_error("MQTTAsync_createWithOptions " + config.broker.url() + ": " +
                                 MQTTAsync_strerror(rc));
    }
    // In MQTT 5 a session without an expiry interval ends with its connection, even when
    // cleanstart is 0.
    if (config.keepSession) {
        MQTTProperty expiry{};
        expiry.identifier = MQTTPROPERTY_CODE_SESSION_EXPIRY_INTERVAL;
        expiry.value.integer4 = sessionExpirySeconds;
        MQTTProperties_add(&properties, &expiry);
    }
}

MqttClient::~MqttClient() {
    // Set before the destroy call, so that an attempt discarded there makes onConnectFailure()
    // return at once.
    ending = true;
    MQTTProperties_free(&properties);
    if (client != nullptr) MQTTAsync_destroy(&client);
}

MQTTAsync_connectOptions MqttClient::connectOptions() {
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer5;
    o.keepAliveInterval = config.keepAliveSeconds;
    o.cleanstart = config.keepSession ? 0 : 1;
    o.connectProperties = &properties;
    o.username = config.credentials.username.c_str();
    o.password = config.credentials.password.c_str();
    o.connectTimeout = 10;
    // These cover connections lost later; the first one is left to look().
    if (config.keepSession) {
        o.automaticReconnect = 1;
        o.minRetryInterval = 1;
        o.maxRetryInterval = 4;
    }
    if (config.broker.tls) {
        // A member and not a local, since o holds only its address and is used after this method
        // returns.
        ssl = MQTTAsync_SSLOptions_initializer;
        ssl.trustStore = config.caFile.empty() ? nullptr : config.caFile.c_str();
        ssl.enableServerCertAuth = 1;
        ssl.verify = 1;  // the certificate must name the host
        ssl.sslVersion = MQTT_SSL_VERSION_TLS_1_2;
        o.ssl = &ssl;
    }
    return o;
}

void MqttClient::note(const std::string &reason) const {
    diagnostic::note(config.program + ": " + config.broker.url(), reason);
}

void MqttClient::connect(MQTTAsync_willOptions *will) {
    // Only the pointer is kept for the retries in look(), so the will options must live as long as
    // those may come.
    lastWill = will;
    MQTTAsync_connectOptions o = connectOptions();
    o.will = lastWill;
    o.onFailure5 = onConnectFailure;
    o.context = this;
    // Set before the call, because the failure callback may run before MQTTAsync_connect()
    // returns. Set after it, the flag could stay true with no attempt open, and look() would not
    // try again.
    connecting = true;
    const int rc = MQTTAsync_connect(client, &o);
    if (rc != MQTTASYNC_SUCCESS) {
        connecting = false;
        retryAt = steadyMs() + retryMs;
        // exchange() gives the former value, so only the first failure in a row is noted, until
        // connected() clears the flag.
        if (!failureNoted.exchange(true)) note(std::string("connect: ") + MQTTAsync_strerror(rc));
    }
}

void MqttClient::look() {
    if (!everConnected && !connecting && !refusal && steadyMs() >= retryAt) connect(lastWill);
}

bool MqttClient::connected() {
    connecting = false;
    failureNoted = false;
    // False at the first connection, true at each later one.
    return everConnected.exchange(true);
}

void MqttClient::onConnectFailure(void *context, MQTTAsync_failureData5 *data) {
    auto *self = static_cast<MqttClient *>(context);
    // A station that ends while still connecting ("Operation discarded before completion") is
    // not trying again.
    if (self->ending) return;
    const int reason = connectReason(data);
    const std::string why =
        reasonText(reason, data != nullptr ? data->code : 0, data != nullptr ? data->message : nullptr);
    self->connecting = false;
    if (permanent(reason)) {
        self->note("connect as user " + self->config.credentials.username + ": " + why +
                   " (a wrong password, or a user the broker does not know)");
        self->refusal = true;
        return;
    }
    self->retryAt = steadyMs() + retryMs;
    if (!self->failureNoted.exchange(true)) {
        const std::string &spool = self->config.spoolDir;
        // Without the broker's own refusal, over plain MQTT, nothing answered at the address.
        const bool unanswered = reason < 0x80 && !self->config.broker.tls;
        self->note("connect: " + why +
                   (unanswered ? " (no broker answers: is one running at that address and port?)" : "") +
                   "; trying again" + (spool.empty() ? "" : ", messages wait in " + spool));
    }
}

std::string MqttClient::reasonText(int reasonCode, int code, const char *message) {
    // MQTT 5 reason codes from 0x80 up are failures. Below that the broker gave no refusal, so the
    // library's message is used, or else its text for the code.
    if (reasonCode >= 0x80) {
        const char *text = MQTTReasonCode_toString(static_cast<MQTTReasonCodes>(reasonCode));
        return std::string("refused by the broker: ") +
               (text != nullptr ? text : "reason " + std::to_string(reasonCode));
    }
    if (message != nullptr && message[0] != '\0') return message;
    const char *text = MQTTAsync_strerror(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

// Whatever is not listed is tried again: 0x86 (bad user name or password) ends the attempts, while
// 0x89 (server busy) or 0 leads to another after retryMs.
bool MqttClient::permanent(int reasonCode) {
    switch (reasonCode) {
        case MQTTREASONCODE_BAD_USER_NAME_OR_PASSWORD:
        case MQTTREASONCODE_NOT_AUTHORIZED:
        case MQTTREASONCODE_CLIENT_IDENTIFIER_NOT_VALID:
        case MQTTREASONCODE_BANNED:
        case MQTTREASONCODE_BAD_AUTHENTICATION_METHOD:
        case MQTTREASONCODE_TOPIC_NAME_INVALID:
            return true;
        default:
            return false;
    }
}
