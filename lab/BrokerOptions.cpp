/*
 * Gathers the broker options as plain text, then turns them into client settings. The address is
 * parsed and the credentials file read in clientSettings() alone, so requireBroker() goes first to
 * name a missing option.
 */
#include "lab/BrokerOptions.h"

#include <stdexcept>

bool BrokerOptions::takeBrokerOption(cli::OptionReader &args) {
    if (args.is("--broker")) {
        broker = args.value();
    } else if (args.is("--credentials")) {
        credentials = args.value();
    } else if (args.is("--cafile")) {
        caFile = args.value();
    } else {
        return false;
    }
    return true;
}

void BrokerOptions::requireBroker() const {
    if (broker.empty()) throw std::invalid_argument("--broker URL is needed");
    if (credentials.empty()) throw std::invalid_argument("--credentials FILE is needed");
}

// clientId, spoolDir, keepSession and keepAliveSeconds keep the defaults of Settings.
MqttClient::Settings BrokerOptions::clientSettings(const std::string &program) const {
    MqttClient::Settings s;
    s.broker = BrokerAddress::parse(broker);
    s.credentials = Credentials::readFile(credentials);
    s.caFile = caFile;
    s.program = program;
    return s;
}
