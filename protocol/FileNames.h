#pragma once

// The files of stressmon's working folder: the control files a front-end writes, the records
// stressmon keeps, and what it reads and empties at start-up. Each is named once, here.
namespace protocol::file {

// Control files: "status.txt" holds the current request (RequestMode) and is replaced whole;
// the other four grow a line at a time, each line read once, in order.
constexpr const char status[] = "status.txt";
constexpr const char userName[] = "username.txt";
constexpr const char exit[] = "exit.txt";
constexpr const char session[] = "session.txt";
constexpr const char config[] = "config.txt";

// Records stressmon appends: one UserRecord a line, and the EventRecords of recordings.
constexpr const char users[] = "users.txt";
constexpr const char eventLog[] = "eventlog.txt";

// Held locked by the one stressmon of the folder, so a front-end can tell one runs there.
constexpr const char lock[] = "stressmon.lock";

// The noise filters' coefficients, read at start-up; and the file emptied at start-up.
constexpr const char coefficients[] = "coeffnoise.dat";
constexpr const char white[] = "white.txt";

}  // namespace protocol::file
