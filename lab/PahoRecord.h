#pragma once

#include <string>
#include <string_view>

// A message read back from a record the MQTT client library (Paho C 1.3, MQTT 5) kept of it in
// an earlier station's spool, so that an upgraded station sends what waited there:
//   c5-N  a publish waiting to go: its type (3) and token as 4-byte numbers in the machine's
//         order, the topic ending in a zero byte, the payload's length (4 bytes), the payload;
//   s5-N  one in flight, as it went on the wire: a PUBLISH packet (QoS 1), topic and payload.
struct PahoRecord {
    std::string topic;
    std::string payload;

    // False for any other key, or data that does not hold a whole message.
    static bool read(std::string_view key, std::string_view data, PahoRecord &out);
};
