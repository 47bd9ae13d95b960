#pragma once

#include <string>

#include "cli/OptionReader.h"
#include "lab/MqttClient.h"

// What both programs of the lab take on the command line to reach the broker:
// --broker URL --credentials FILE [--cafile FILE].
struct BrokerOptions {
    std::string broker;
    std::string credentials;
    std::string caFile;

    // Takes the reader's option when it is one of the three; false for any other.
    bool takeBrokerOption(cli::OptionReader &args);
    // Throws std::invalid_argument when --broker or --credentials was not given.
    void requireBroker() const;
    // The client's settings they give: the broker's address read, the credentials file read,
    // the CA file. Throws std::runtime_error (or std::invalid_argument) with the reason.
    MqttClient::Settings clientSettings(const std::string &program) const;
};
