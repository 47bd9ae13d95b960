#include "tickio/Diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tickio/LineBuilder.h"
#include "tickio/TickOutput.h"

namespace {

// Runs in a tick: a line on the stack, filled piece by piece, cut where it would overflow.
class NoteLine {
public:
    void add(std::string_view piece) {
        const std::size_t room = sizeof text - reserved - length;
        if (piece.size() > room) {
            piece = piece.substr(0, room);
            cut = true;
        }
        std::memcpy(text + length, piece.data(), piece.size());
        length += piece.size();
    }

    // Puts the line out with its end and keeps errno as it was.
    void send() {
        const int savedErrno = errno;
        if (cut) {
            std::memcpy(text + length, "...", 3);
            length += 3;
        }
        text[length++] = '\n';
        // A standard error that refuses the line has nowhere to be told so.
        static_cast<void>(writeWholeOrNone(STDERR_FILENO, text, length));
        errno = savedErrno;
    }

private:
    static constexpr std::size_t reserved = 4;  // "..." and the line end
    char text[diagnostic::lineCapacity];
    std::size_t length = 0;
    bool cut = false;
};

}  // namespace

namespace diagnostic {

void note(std::string_view call, std::string_view reason) noexcept {
    // Runs in a tick where one reports: stack only, one write(2).
    NoteLine line;
    line.add(call);
    line.add(": ");
    line.add(reason);
    line.send();
}

void noteErrno(std::string_view call, int errnum) noexcept {
    // Runs in a tick where one reports: stack only, one write(2).
    NoteLine line;
    line.add(call);
    line.add(": ");
    if (const char *text = errorText(errnum)) {
        line.add(text);
    } else {
        LineBuilder<16> number;
        number.number(errnum);
        line.add("Unknown error ");
        line.add(number.view());
    }
    line.send();
}

void noteText(std::string_view text) noexcept {
    // Runs in a tick where one reports: stack only, one write(2).
    NoteLine line;
    line.add(text);
    line.send();
}

const char *errorText(int errnum) noexcept {
    // Runs in a tick where one reports: a look-up in the C library's fixed table.
    return strerrordesc_np(errnum);
}

}  // namespace diagnostic
