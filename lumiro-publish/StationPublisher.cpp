#include "lumiro-publish/StationPublisher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

#include "lab/PahoRecord.h"
#include "tickio/Diagnostic.h"

namespace {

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

// A message's key in the spool: its sequence number, of fixed width so that the keys' order
// is the numbers' order.
constexpr std::size_t keyWidth = 20;

std::string keyOf(uint64_t seq) {
    char key[keyWidth + 1];
    std::snprintf(key, sizeof key, "%020" PRIu64, seq);
    return key;
}

bool seqOf(const std::string &key, uint64_t &seq) {
    if (key.size() != keyWidth || key.find_first_not_of("0123456789") != std::string::npos) return false;
    seq = std::stoull(key);
    return true;
}

}  // namespace

StationPublisher::StationPublisher(MqttClient::Settings s, std::string name, int max)
    : settings(std::move(s)),
      station(std::move(name)),
      statusTopic(StationMessage::topicOf(station, "status")),
      spoolMax(max),
      spool(settings.spoolDir + "/" + spoolFileName(settings.clientId, settings.broker.clientUri())) {
    settings.keepSession = false;  // each connection sends again what the last left unacknowledged
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("pipe: ") + diagnostic::errorText(errno));
    }
    wakeRead.reset(fds[0]);
    wakeWrite.reset(fds[1]);
    takeUpOlderRecords();
    will.topicName = statusTopic.c_str();
    will.message = "offline";
    will.retained = 1;
    will.qos = 1;
}

// Spools of earlier versions kept the client library's records of the messages: in this file,
// or in a folder of files, one a record ("c5-1.msg"), named after the client and the broker.
// Each message is taken up under its sequence number (and goes first); the records go.
void StationPublisher::takeUpOlderRecords() {
    uint64_t taken = 0, unread = 0;
    auto takeUp = [&](const std::string &key, const std::string &data) {
        PahoRecord r;
        std::optional<StationMessage> m;
        if (PahoRecord::read(key, data, r)) m = StationMessage::read(r.topic, r.payload);
        if (r.topic == statusTopic) return;  // said afresh at each connection
        if (m && m->station == station) {
            spool.put(keyOf(m->seq), {r.topic, std::string_view("\0", 1), r.payload});
            ++taken;
        } else {
            ++unread;
        }
    };
    uint64_t seq = 0;
    std::string data;
    for (const std::string &key : spool.keys()) {
        if (seqOf(key, seq) || !spool.get(key, data)) continue;
        takeUp(key, data);
        spool.remove(key);
    }
    const std::string folder = settings.spoolDir + "/" + settings.clientId + "-" + settings.broker.host +
                               "-" + std::to_string(settings.broker.port);
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dot = name.rfind(".msg");
        if (dot == std::string::npos || dot + 4 != name.size() || !entry.is_regular_file(error)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
        takeUp(name.substr(0, dot), bytes);  // in the spool file before the record goes
        std::filesystem::remove(entry.path(), error);
    }
    if (!error) std::filesystem::remove(folder, error);  // when empty
    if (taken > 0 || unread > 0) {
        diagnostic::note("lumiro-publish: " + spool.path(),
                         std::to_string(taken) + " messages of an earlier version's spool taken up" +
                             (unread > 0 ? ", " + std::to_string(unread) + " records not read" : ""));
    }
}

StationPublisher::~StationPublisher() {
    stop();
    client.reset();
}

void StationPublisher::newClient() {
    client = std::make_unique<MqttClient>(settings);
    MQTTAsync_setConnected(client->handle(), this, onConnected);
    MQTTAsync_setConnectionLostCallback(client->handle(), this, onConnectionLost);
    client->connect(&will);
}

void StationPublisher::start() {
    newClient();
}

void StationPublisher::wake() {
    const char byte = 1;
    (void)!::write(wakeWrite.get(), &byte, 1);  // a full pipe wakes the loop already
}

void StationPublisher::onConnected(void *context, char *) {
    auto *self = static_cast<StationPublisher *>(context);
    self->up = true;
    self->wake();
}

void StationPublisher::onConnectionLost(void *context, char *cause) {
    auto *self = static_cast<StationPublisher *>(context);
    self->lost = true;
    self->wake();
    diagnostic::note(self->settings.program + ": " + self->settings.broker.url(),
                     std::string("connection lost") +
                         (cause != nullptr ? std::string(" (") + cause + ")" : "") + "; messages wait in " +
                         self->settings.spoolDir);
}

void StationPublisher::onDelivered(void *context, MQTTAsync_successData5 *data) {
    auto *self = static_cast<StationPublisher *>(context);
    if (data == nullptr || data->alt.pub.message.payload == nullptr) return;
    // Known by the message itself, not by the client's token: an acknowledgement never takes
    // another message out of the spool.
    const auto *p = static_cast<const char *>(data->alt.pub.message.payload);
    const nlohmann::json j = nlohmann::json::parse(p, p + data->alt.pub.message.payloadlen, nullptr, false);
    if (!j.is_object() || !j.contains("seq") || !j["seq"].is_number_unsigned()) return;  // the status
    {
        const std::lock_guard<std::mutex> lock(self->ackGuard);
        self->acknowledged.push_back(j["seq"].get<uint64_t>());
    }
    if (self->windowFull.exchange(false)) self->wake();
}

void StationPublisher::onPublishFailure(void *context, MQTTAsync_failureData5 *data) {
    auto *self = static_cast<StationPublisher *>(context);
    if (data == nullptr || !MqttClient::permanent(data->reasonCode)) {
        // Sent again, in order, on a new connection.
        self->lost = true;
        self->wake();
        return;
    }
    if (self->publishRefused.exchange(true)) return;  // said once
    const std::string &user = self->settings.credentials.username;
    diagnostic::note(self->settings.program + ": " + self->settings.broker.url(),
                     "publish under lumiro/" + self->station +
                         "/: " + MqttClient::reasonText(data->reasonCode, data->code, data->message) +
                         " (user " + user + " may publish under lumiro/" + user + "/ only)");
    self->wake();
}

void StationPublisher::takeAcknowledgements() {
    std::vector<uint64_t> taken;
    {
        const std::lock_guard<std::mutex> lock(ackGuard);
        taken.swap(acknowledged);
    }
    for (const uint64_t seq : taken) {
        inFlight.erase(seq);
        spool.remove(keyOf(seq));
    }
}

void StationPublisher::look() {
    char drained[64];
    while (::read(wakeRead.get(), drained, sizeof drained) > 0) {
    }
    if (!client || refused()) return;
    if (lost.exchange(false)) {
        // The connection and everything the client held for it go; what the broker did not
        // acknowledge is still in the spool and goes on the next connection, in order. The new
        // client is made before the old one goes: with no client between them, under load, the
        // library kept (never freed) what the next one sent.
        std::unique_ptr<MqttClient> old = std::move(client);
        up = false;
        online = false;
        newClient();
        old.reset();  // a late word of its loss only makes one more new client
        takeAcknowledgements();
        inFlight.clear();
        sentUpTo.clear();
        droppedAtLoss = droppedCount;
    }
    client->look();
    if (up && !online) {
        online = true;
        const bool again = everOnline;
        everOnline = true;
        client->connected();
        publishStatus("online");
        const uint64_t lostCount = droppedCount - droppedAtLoss;
        const std::string dropped =
            lostCount > 0 ? "; " + std::to_string(lostCount) + " oldest were dropped from the full spool"
                          : "";
        client->note(again ? "connected again; the spooled messages go now" + dropped
                           : "connected as station " + station + dropped);
    }
    takeAcknowledgements();
    send();
}

void StationPublisher::send() {
    std::string key, data;
    while (online && !lost && inFlight.size() < window && spool.next(sentUpTo, key, data)) {
        sentUpTo = key;
        uint64_t seq = 0;
        const std::size_t end = data.find('\0');
        if (!seqOf(key, seq) || end == std::string::npos) {
            spool.remove(key);  // not a message of ours
            continue;
        }
        MQTTAsync_message m = MQTTAsync_message_initializer;
        m.payload = &data[end + 1];
        m.payloadlen = static_cast<int>(data.size() - end - 1);
        m.qos = 1;
        MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
        r.onSuccess5 = onDelivered;
        r.onFailure5 = onPublishFailure;
        r.context = this;
        // The client copies the topic and the payload before it returns.
        const int rc = MQTTAsync_sendMessage(client->handle(), data.c_str(), &m, &r);
        if (rc != MQTTASYNC_SUCCESS) {
            lost = true;  // a connection that takes nothing is made anew
            wake();
            return;
        }
        inFlight.insert(seq);
    }
    if (online && inFlight.size() >= window) {
        windowFull = true;
        // An acknowledgement that came before the flag was set would wake no one.
        const std::lock_guard<std::mutex> lock(ackGuard);
        if (!acknowledged.empty()) wake();
    }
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
    (void)MQTTAsync_sendMessage(client->handle(), statusTopic.c_str(), &m, &r);
}

void StationPublisher::publish(const StationMessage &message) {
    takeAcknowledgements();
    if (spool.size() >= static_cast<std::size_t>(spoolMax)) {
        std::string oldest, data;
        uint64_t seq = 0;
        if (spool.next("", oldest, data)) {
            spool.remove(oldest);
            if (seqOf(oldest, seq)) inFlight.erase(seq);
        }
        const uint64_t d = ++droppedCount;
        if (d - droppedAtLoss == 1 || d % 1000 == 0) {
            client->note("the spool is full at " + std::to_string(spoolMax) +
                         " messages: the oldest are dropped, " + std::to_string(d) + " so far");
        }
    }
    const std::string topic = message.topic();
    spool.put(keyOf(message.seq), {topic, std::string_view("\0", 1), message.payload()});
    send();
}

bool StationPublisher::drain(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    look();
    while (pending() > 0) {
        if (refused() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        look();
    }
    return true;
}

void StationPublisher::stop() {
    if (!client || !online) return;
    online = false;
    publishStatus("offline");
    MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer5;
    d.timeout = 2000;
    // A goodbye that sends no will: the status just published says why it went.
    d.reasonCode = MQTTREASONCODE_NORMAL_DISCONNECTION;
    (void)MQTTAsync_disconnect(client->handle(), &d);
    for (int i = 0; i < 100 && MQTTAsync_isConnected(client->handle()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
