#pragma once

#include <string_view>

// Whole lines of the control loop. Each goes out with one write(2) under a SignalGuard, so a
// tick's line never lands inside it.
namespace console {

// One line of the system's own messages on standard output; the line end is added.
void line(std::string_view text);

// One diagnostic of ours on standard error, in the form "call: reason"; the line end is added.
void note(std::string_view text);

}  // namespace console
