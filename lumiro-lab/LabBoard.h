#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lab/SequenceFilter.h"
#include "lab/StationMessage.h"

// What the lab knows of each station, from the messages the broker hands on: its status,
// last beat and rate, hrv, stress figure, session, last event and when it was last heard,
// with its recent beats and events for the detail view. Messages are taken once each, in the
// order of their sequence numbers; repeats are counted and dropped. Safe to use from the MQTT
// client's thread and the HTTP server's at once.
class LabBoard {
public:
    static constexpr std::size_t recentBeats = 120;
    static constexpr std::size_t recentEvents = 20;

    struct Taken {
        StationMessage message;
        int64_t latencyMs = 0;  // from the station's clock to ours
    };

    // A message under lumiro/; nothing when it is a status, a repeat or not ours.
    std::optional<Taken> take(const std::string &topic, const std::string &payload, int64_t receivedMs);

    nlohmann::json stations() const;
    // The station's summary with its recent beats and events; null for a station never heard.
    nlohmann::json detail(const std::string &name) const;

private:
    struct Station {
        std::string status = "unknown";
        int64_t lastSeenMs = 0;
        nlohmann::json beat, hrv, stress, event;  // the last of each, null before the first
        std::string session;
        uint64_t beats = 0, events = 0, messages = 0;
        std::deque<nlohmann::json> beatLog, eventLog;
    };

    static nlohmann::json summary(const std::string &name, const Station &s, const SequenceFilter::Counts &c);

    mutable std::mutex lock;
    std::map<std::string, Station> byName;
    SequenceFilter sequences;
};
