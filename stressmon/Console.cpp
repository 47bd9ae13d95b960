#include "stressmon/Console.h"

#include <unistd.h>

#include <string>

#include "stressmon/SignalGuard.h"
#include "tickio/TickOutput.h"

namespace console {

void line(std::string_view text) {
    SignalGuard guard;
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text);
    whole.push_back('\n');
    // A console that refuses the line has nowhere to be told so.
    (void)writeWholeOrNone(STDOUT_FILENO, whole.data(), whole.size());
}

}  // namespace console
