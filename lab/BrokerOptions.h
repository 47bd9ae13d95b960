#pragma once

#include <string>

#include "cli/OptionReader.h"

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
};
