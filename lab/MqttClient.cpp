#include "lab/MqttClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tickio/Diagnostic.h"

namespace {

// How long the broker keeps a session whose client went away, in seconds: a station may be
// off the network for a day and still find its unacknowledged messages taken up again.
constexpr unsigned sessionExpirySeconds = 24 * 3600;
constexpr int64_t retryMs = 2000;  // a first connection that failed is tried again after this

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The client's persistence calls, into the station's SpoolFile. A failure (a full disc, say) is
// said, and the client then keeps the message in memory only.
SpoolFile &spoolOf(void *handle) {
    return *static_cast<SpoolFile *>(handle);
}

int failed(void *handle, const std::exception &e) {
    diagnostic::note("spool " + spoolOf(handle).path(), e.what());
    return MQTTCLIENT_PERSISTENCE_ERROR;
}

int spoolOpen(void **handle, const char *, const char *, void *context) {
    *handle = context;
    return 0;
}

int spoolClose(void *) {
    return 0;
}

int spoolPut(void *handle, char *key, int count, char *buffers[], int lengths[]) {
    try {
        std::vector<std::string_view> parts;
        parts.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) parts.emplace_back(buffers[i], static_cast<std::size_t>(lengths[i]));
        spoolOf(handle).put(key, parts);
        return 0;
    } catch (const std::exception &e) {
        return failed(handle, e);
    }
}

int spoolGet(void *handle, char *key, char **buffer, int *length) {
    std::string data;
    if (!spoolOf(handle).get(key, data)) return MQTTCLIENT_PERSISTENCE_ERROR;
    // The client frees it, through its own allocator, which knows only what it gave out.
    auto *copy = static_cast<char *>(MQTTAsync_malloc(data.empty() ? 1 : data.size()));
    if (copy == nullptr) return MQTTCLIENT_PERSISTENCE_ERROR;
    std::copy(data.begin(), data.end(), copy);  // bytes, not a string
    *buffer = copy;
    *length = static_cast<int>(data.size());
    return 0;
}

int spoolRemove(void *handle, char *key) {
    try {
        spoolOf(handle).remove(key);
        return 0;
    } catch (const std::exception &e) {
        return failed(handle, e);
    }
}

int spoolKeys(void *handle, char ***keys, int *count) {
    const std::vector<std::string> all = spoolOf(handle).keys();
    *keys = nullptr;
    *count = 0;
    if (all.empty()) return 0;
    // The client frees each key and the array, through its own allocator.
    auto **list = static_cast<char **>(MQTTAsync_malloc(all.size() * sizeof(char *)));
    if (list == nullptr) return MQTTCLIENT_PERSISTENCE_ERROR;
    for (std::size_t i = 0; i < all.size(); ++i) {
        list[i] = static_cast<char *>(MQTTAsync_malloc(all[i].size() + 1));
        if (list[i] == nullptr) {
            for (std::size_t j = 0; j < i; ++j) MQTTAsync_free(list[j]);
            MQTTAsync_free(list);
            return MQTTCLIENT_PERSISTENCE_ERROR;
        }
        std::memcpy(list[i], all[i].c_str(), all[i].size() + 1);
    }
    *keys = list;
    *count = static_cast<int>(all.size());
    return 0;
}

int spoolClear(void *handle) {
    try {
        spoolOf(handle).clear();
        return 0;
    } catch (const std::exception &e) {
        return failed(handle, e);
    }
}

int spoolContains(void *handle, char *key) {
    return spoolOf(handle).contains(key) ? 0 : MQTTCLIENT_PERSISTENCE_ERROR;
}

// One spool file for each client and broker, as a station moved to another broker starts afresh.
std::string spoolFileName(const std::string &clientId, const std::string &uri) {
    std::string name = clientId + "-" + uri;
    for (char &c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain) c = '_';
    }
    return name + ".spool";
}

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
    if (onDisc) {
        spool = std::make_unique<SpoolFile>(config.spoolDir + "/" +
                                            spoolFileName(config.clientId, config.broker.clientUri()));
        persistence.context = spool.get();
        persistence.popen = spoolOpen;
        persistence.pclose = spoolClose;
        persistence.pput = spoolPut;
        persistence.pget = spoolGet;
        persistence.premove = spoolRemove;
        persistence.pkeys = spoolKeys;
        persistence.pclear = spoolClear;
        persistence.pcontainskey = spoolContains;
    }
    const int rc =
        MQTTAsync_createWithOptions(&client, config.broker.clientUri().c_str(), config.clientId.c_str(),
                                    onDisc ? MQTTCLIENT_PERSISTENCE_USER : MQTTCLIENT_PERSISTENCE_NONE,
                                    onDisc ? &persistence : nullptr, &create);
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

void MqttClient::note(const std::string &reason) const {
    diagnostic::note(config.program + ": " + config.broker.url(), reason);
}

void MqttClient::connect(MQTTAsync_willOptions *will) {
    lastWill = will;
    MQTTAsync_connectOptions o = connectOptions();
    o.will = lastWill;
    o.onFailure5 = onConnectFailure;
    o.context = this;
    connecting = true;
    const int rc = MQTTAsync_connect(client, &o);
    if (rc != MQTTASYNC_SUCCESS) {
        connecting = false;
        retryAt = steadyMs() + retryMs;
        if (!failureNoted.exchange(true)) note(std::string("connect: ") + MQTTAsync_strerror(rc));
    }
}

void MqttClient::look() {
    if (!everConnected && !connecting && !refusal && steadyMs() >= retryAt) connect(lastWill);
}

bool MqttClient::connected() {
    connecting = false;
    failureNoted = false;
    return everConnected.exchange(true);
}

void MqttClient::onConnectFailure(void *context, MQTTAsync_failureData5 *data) {
    auto *self = static_cast<MqttClient *>(context);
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
        self->note("connect: " + why + "; trying again" +
                   (spool.empty() ? "" : ", messages wait in " + spool));
    }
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
