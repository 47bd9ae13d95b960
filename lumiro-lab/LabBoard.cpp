/*
 * Keeps the latest state of each station in memory, fed by take() and read by stations() and
 * detail(). One mutex covers the station map and the sequence filter together, so a reader sees
 * both at the same point. The readers return JSON copies, which the caller can use after the lock
 * is released.
 */
#include "lumiro-lab/LabBoard.h"

using nlohmann::json;

std::optional<LabBoard::Taken> LabBoard::take(const std::string &topic, const std::string &payload,
                                              int64_t receivedMs) {
    std::string name, level;
    if (!StationMessage::splitTopic(topic, name, level)) return std::nullopt;
    const std::lock_guard<std::mutex> hold(lock);
    // A status has a bare word as payload and no sequence number, so it is handled before the JSON
    // is parsed and the filter is asked.
    if (level == "status") {
        if (payload == "online" || payload == "offline") {
            Station &s = byName[name];
            s.status = payload;
            s.lastSeenMs = receivedMs;
        }
        return std::nullopt;
    }
    std::optional<StationMessage> m = StationMessage::read(topic, payload);
    // Refused before byName is touched, so a malformed message makes no station and a repeat
    // changes no total or last-seen time.
    if (!m || sequences.take(name, m->seq) == SequenceFilter::Verdict::duplicate) return std::nullopt;

    Station &s = byName[name];
    s.lastSeenMs = receivedMs;
    ++s.messages;
    json fields = m->fields;
    // read() took the envelope out of the figures; the station's time is put back for whoever
    // shows them.
    fields["time"] = m->timeMs;
    if (m->kind == "beat") {
        s.beat = fields;
        ++s.beats;
        s.beatLog.push_back(fields);
        // One in, one out: the 121st beat pushes out the first.
        if (s.beatLog.size() > recentBeats) s.beatLog.pop_front();
    } else if (m->kind == "hrv") {
        s.hrv = fields;
    } else if (m->kind == "stress") {
        s.stress = fields;
    } else if (m->kind == "event") {
        s.event = fields;
        ++s.events;
        s.eventLog.push_back(fields);
        if (s.eventLog.size() > recentEvents) s.eventLog.pop_front();
    } else if (m->kind == "session") {
        const auto it = m->fields.find("session");
        if (it != m->fields.end() && it->is_string()) s.session = it->get<std::string>();
    }
    // The message is moved before timeMs is read, which works because moving leaves a plain
    // integer as it was. Sent at 1000 and received at 1040 gives 40; a station clock that runs
    // ahead can make it negative.
    return Taken{std::move(*m), receivedMs - m->timeMs};
}

json LabBoard::summary(const std::string &name, const Station &s, const SequenceFilter::Counts &c) {
    return json{{"name", name},
                {"status", s.status},
                {"lastSeen", s.lastSeenMs},
                {"beat", s.beat},
                {"hrv", s.hrv},
                {"stress", s.stress},
                {"event", s.event},
                {"session", s.session},
                {"beats", s.beats},
                {"events", s.events},
                {"messages", s.messages},
                {"seq", c.last},
                {"duplicates", c.duplicates},
                {"missing", c.missing}};
}

json LabBoard::stations() const {
    const std::lock_guard<std::mutex> hold(lock);
    json list = json::array();
    for (const auto &[name, s] : byName) list.push_back(summary(name, s, sequences.counts(name)));
    return list;
}

json LabBoard::detail(const std::string &name) const {
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = byName.find(name);
    // nullptr becomes JSON null, which the server answers with a 404.
    if (it == byName.end()) return nullptr;
    json d = summary(name, it->second, sequences.counts(name));
    d["recentBeats"] = json(it->second.beatLog);
    d["recentEvents"] = json(it->second.eventLog);
    return d;
}
