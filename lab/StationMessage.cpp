/*
 * Converts a station's message to and from its MQTT form, a topic of three levels and a JSON
 * object. payload() lays the envelope keys beside the line's figures, and read() takes them apart
 * again, so both rely on the same envelope list. Topics go through splitTopic(), which also holds
 * station names to validStation().
 */
#include "lab/StationMessage.h"

namespace {

constexpr const char *envelope[] = {"station", "seq", "time", "line"};

bool isEnvelope(const std::string &key) {
    for (const char *e : envelope) {
        if (key == e) return true;
    }
    return false;
}

}  // namespace

std::string StationMessage::payload() const {
    nlohmann::json j = nlohmann::json::object();
    for (const auto &[key, value] : fields.items()) {
        // The four envelope names are reserved: a figure with such a name is left out, here and in
        // read().
        if (!isEnvelope(key)) j[key] = value;
    }
    j["station"] = station;
    j["seq"] = seq;
    j["time"] = timeMs;
    j["line"] = line;
    // A line that is not UTF-8 still goes, its bad bytes replaced.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string StationMessage::topicOf(const std::string &station, const std::string &level) {
    return std::string(root) + "/" + station + "/" + level;
}

// For "lumiro/attic/beat" the prefix is 7 characters and the next slash is at 12, giving "attic"
// and "beat"; a fourth level is refused. The outputs may be set even when the result is false.
bool StationMessage::splitTopic(const std::string &topic, std::string &station, std::string &level) {
    const std::string prefix = std::string(root) + "/";
    if (topic.compare(0, prefix.size(), prefix) != 0) return false;
    const std::size_t slash = topic.find('/', prefix.size());
    if (slash == std::string::npos || topic.find('/', slash + 1) != std::string::npos) return false;
    station = topic.substr(prefix.size(), slash - prefix.size());
    level = topic.substr(slash + 1);
    return validStation(station) && !level.empty();
}

std::optional<StationMessage> StationMessage::read(const std::string &topic, const std::string &payload) {
    StationMessage m;
    if (!splitTopic(topic, m.station, m.kind)) return std::nullopt;
    // With exceptions turned off, bad JSON gives a discarded value to test for.
    const nlohmann::json j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto station = j.find("station");
    const auto seq = j.find("seq");
    const auto time = j.find("time");
    const auto line = j.find("line");
    if (station == j.end() || !station->is_string() || *station != m.station) return std::nullopt;
    // A seq of -1 or 1.0 is refused, while time may be negative.
    if (seq == j.end() || !seq->is_number_unsigned() || time == j.end() || !time->is_number_integer())
        return std::nullopt;
    if (line == j.end() || !line->is_string()) return std::nullopt;
    m.seq = seq->get<uint64_t>();
    m.timeMs = time->get<int64_t>();
    m.line = line->get<std::string>();
    for (const auto &[key, value] : j.items()) {
        if (!isEnvelope(key)) m.fields[key] = value;
    }
    return m;
}

bool StationMessage::validStation(const std::string &name) {
    if (name.empty() || name.size() > 32) return false;
    // Leaving out '/', '+', '#' and '.' keeps a name to one topic level, free of wildcards and of
    // path steps such as "..".
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}
