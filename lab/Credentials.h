#pragma once

#include <string>

// A user name and password for the broker, from a file only its owner can read:
//   username=s01
//   password=...
// The password is kept here and handed to the MQTT client; it is never printed.
struct Credentials {
    std::string username;
    std::string password;

    // Throws std::runtime_error with the reason: a file others may read (mode not 0600 or
    // 0400), owned by someone else, missing a line, or not a regular file.
    static Credentials readFile(const std::string &path);
};
