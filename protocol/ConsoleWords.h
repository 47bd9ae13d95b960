#pragma once

// stressmon's own lines on standard output, which a front-end follows, in the order a run
// shows them; the filtered readings between them are ReadingLine's.
namespace protocol::console {

constexpr const char initialized[] = "Initialized Sensor";
constexpr const char loopEntered[] = "loop entered";
// The sampling tick runs: requests are served from here on.
constexpr const char timerStarted[] = "Timer started";
// A request of "status.txt" has been taken up: the front-end may put the file back to 0.
constexpr const char leftLoop[] = "left loop";
// Said once for every record of another user read while looking a user up.
constexpr const char userNotFound[] = "Username not Found";
// A request that is neither a session nor a configuration.
constexpr const char badMode[] = "Error Reading the configuration mode";

}  // namespace protocol::console
