#pragma once

// What the lines of the control files mean, one control value (ControlValue.h) a line.
namespace protocol {

// "status.txt": the request stressmon serves while the file holds it.
namespace mode {
constexpr int none = 0;
constexpr int session = 1;    // a session for the next name of "username.txt"
constexpr int configure = 2;  // a new user: the next name, then its two phases
}  // namespace mode

// "config.txt", during a configuration: each phase starts at its line (0 lines wait).
namespace phase {
constexpr int rest = 1;
constexpr int run = 2;
}  // namespace phase

// "session.txt", during a session: a line of 1 read with an exit line of 0 opens a recording
// stretch; the next line that is not 1 closes it.
namespace recording {
constexpr int off = 0;
constexpr int on = 1;
}  // namespace recording

// "exit.txt", during a session: 0 lets it go on, anything else ends it.
namespace sessionExit {
constexpr int goOn = 0;
constexpr int end = 1;
}  // namespace sessionExit

}  // namespace protocol
