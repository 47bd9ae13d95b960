/*
 * Takes topic and payload out of two record layouts, chosen by the key's prefix. Each length is
 * checked against the bytes left before it is used, so a cut record gives false. The output counts
 * only when the result is true, as a failed read may already have set the topic.
 */
#include "lab/PahoRecord.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t publishCommand = 3;

bool readWaiting(std::string_view data, PahoRecord &out) {
    int32_t type = 0, length = 0;
    if (data.size() < 8) return false;
    std::memcpy(&type, data.data(), sizeof type);
    if (type != publishCommand) return false;
    const std::size_t topicAt = 8;
    // The topic starts after type and token. With topic "a/b" and payload "hi", the zero is at 11,
    // the length at 12 and the payload at 16.
    const std::size_t end = data.find('\0', topicAt);
    if (end == std::string_view::npos || end + 1 + sizeof length > data.size()) return false;
    std::memcpy(&length, data.data() + end + 1, sizeof length);
    const std::size_t payloadAt = end + 1 + sizeof length;
    if (length < 0 || static_cast<std::size_t>(length) > data.size() - payloadAt) return false;
    out.topic.assign(data.substr(topicAt, end - topicAt));
    out.payload.assign(data.substr(payloadAt, static_cast<std::size_t>(length)));
    return true;
}

// MQTT's variable byte integer: 7 bits a byte, the top bit set on all but the last; at most 4.
bool readVarint(std::string_view data, std::size_t &at, std::size_t &value) {
    value = 0;
    for (int i = 0; i < 4 && at < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[at++]);
        // The lowest 7 bits come first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
        value |= static_cast<std::size_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

bool readInFlight(std::string_view data, PahoRecord &out) {
    // The mask leaves out the DUP and RETAIN bits, so 0x3A, a resend, passes too.
    if (data.empty() || (static_cast<unsigned char>(data[0]) & 0xF6) != 0x32) return false;  // PUBLISH, QoS 1
    std::size_t at = 1, remaining = 0, properties = 0;
    // The remaining length must match the data exactly, which rules out a packet cut short or with
    // bytes added.
    if (!readVarint(data, at, remaining) || remaining != data.size() - at || at + 2 > data.size())
        return false;
    const std::size_t topicLength = (static_cast<std::size_t>(static_cast<unsigned char>(data[at])) << 8) |
                                    static_cast<unsigned char>(data[at + 1]);
    at += 2;
    if (at + topicLength + 2 > data.size()) return false;
    out.topic.assign(data.substr(at, topicLength));
    // Skips the 2-byte packet number that follows the topic at QoS 1.
    at += topicLength + 2;  // and the packet's number
    if (!readVarint(data, at, properties) || properties > data.size() - at) return false;
    out.payload.assign(data.substr(at + properties));
    return true;
}

}  // namespace

bool PahoRecord::read(std::string_view key, std::string_view data, PahoRecord &out) {
    if (key.substr(0, 3) == "c5-") return readWaiting(data, out);
    if (key.substr(0, 3) == "s5-") return readInFlight(data, out);
    return false;
}
