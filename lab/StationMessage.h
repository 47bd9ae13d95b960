#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// What a station publishes for each line: under lumiro/<station>/<kind>, a JSON object of
//   station  the station's name (the topic's second level)
//   seq      the station's sequence number, 1, 2, ... over all its kinds and all its runs
//   time     the station's clock when the line was read, in milliseconds since 1970
//   line     the line as the program printed it
// and the line's own figures beside them ("t", "ibi", "bpm" for a beat). The status of a
// station is apart: lumiro/<station>/status, retained, "online" or "offline" (its last will).
struct StationMessage {
    std::string station;
    std::string kind;  // beat, hrv, stress, event, session
    uint64_t seq = 0;
    int64_t timeMs = 0;
    std::string line;
    nlohmann::json fields = nlohmann::json::object();

    static constexpr const char *root = "lumiro";

    std::string topic() const { return topicOf(station, kind); }
    std::string payload() const;

    static std::string topicOf(const std::string &station, const std::string &level);
    // The station and the last level of a topic under lumiro/; false for anything else.
    static bool splitTopic(const std::string &topic, std::string &station, std::string &level);
    // A message read back from its topic and payload; nothing when either is not ours or they
    // disagree on the station.
    static std::optional<StationMessage> read(const std::string &topic, const std::string &payload);

    // Station names are topic levels and file names: 1 to 32 of A-Z, a-z, 0-9, _ and -.
    static bool validStation(const std::string &name);
};
