#pragma once

#include <string_view>

// The control loop's lines on standard output. Each goes out with one write(2) under a
// SignalGuard, so a tick's line never lands inside it. (Our diagnostics: Diagnostic.h.)
namespace console {

// One line of the system's own messages on standard output; the line end is added.
void line(std::string_view text);

}  // namespace console
