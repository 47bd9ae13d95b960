#include "lab/MqttClient.h"

#include <stdexcept>

namespace {

// How long the broker keeps a session whose client went away, in seconds: a station may be
// off the network for a day and still find its unacknowledged messages taken up again.
constexpr unsigned sessionExpirySeconds = 24 * 3600;

}  // namespace

MqttClient::MqttClient(Settings settings) : config(std::move(settings)) {
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer5;
    create.struct_version = 2;
    if (config.spoolMax > 0) {
        create.sendWhileDisconnected = 1;
        create.allowDisconnectedSendAtAnyTime = 1;
        create.maxBufferedMessages = config.spoolMax;
        create.deleteOldestMessages = 1;
    }
    create.restoreMessages = 1;
    const bool onDisc = !config.spoolDir.empty();
    const int rc =
        MQTTAsync_createWithOptions(&client, config.broker.clientUri().c_str(), config.clientId.c_str(),
                                    onDisc ? MQTTCLIENT_PERSISTENCE_DEFAULT : MQTTCLIENT_PERSISTENCE_NONE,
                                    onDisc ? const_cast<char *>(config.spoolDir.c_str()) : nullptr, &create);
    if (rc != MQTTASYNC_SUCCESS) {
        client = nullptr;
        throw std::runtime_error("MQTTAsync_createWithOptions " + config.broker.url() + ": " +
                                 MQTTAsync_strerror(rc));
    }
    MQTTProperty expiry{};
    expiry.identifier = MQTTPROPERTY_CODE_SESSION_EXPIRY_INTERVAL;
    expiry.value.integer4 = sessionExpirySeconds;
    MQTTProperties_add(&properties, &expiry);
}

MqttClient::~MqttClient() {
    MQTTProperties_free(&properties);
    if (client != nullptr) MQTTAsync_destroy(&client);
}

MQTTAsync_connectOptions MqttClient::connectOptions() {
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer5;
    o.keepAliveInterval = config.keepAliveSeconds;
    o.cleanstart = 0;
    o.connectProperties = &properties;
    o.username = config.credentials.username.c_str();
    o.password = config.credentials.password.c_str();
    o.connectTimeout = 10;
    o.automaticReconnect = 1;
    o.minRetryInterval = 1;
    o.maxRetryInterval = 4;
    if (config.broker.tls) {
        ssl = MQTTAsync_SSLOptions_initializer;
        ssl.trustStore = config.caFile.empty() ? nullptr : config.caFile.c_str();
        ssl.enableServerCertAuth = 1;
        ssl.verify = 1;  // the certificate must name the host
        ssl.sslVersion = MQTT_SSL_VERSION_TLS_1_2;
        o.ssl = &ssl;
    }
    return o;
}

std::string MqttClient::reasonText(int reasonCode, int code, const char *message) {
    if (reasonCode >= 0x80) {
        const char *text = MQTTReasonCode_toString(static_cast<MQTTReasonCodes>(reasonCode));
        return std::string("refused by the broker: ") +
               (text != nullptr ? text : "reason " + std::to_string(reasonCode));
    }
    if (message != nullptr && message[0] != '\0') return message;
    const char *text = MQTTAsync_strerror(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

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
