/*
 * Opens a credentials file, refuses it unless its type, mode, owner and size pass, then reads it
 * whole and picks out the two lines. The checks ask the open descriptor, not the path, so they
 * hold for the very file that is read.
 */
#include "lab/Credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tickio/Diagnostic.h"
#include "tickio/FileDescriptor.h"

namespace {

[[noreturn]] void refuse(const std::string &path, const std::string &reason) {
    throw std::runtime_error("credentials " + path + ": " + reason);
}

std::string modeText(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: 0100644 prints as 0644.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

Credentials Credentials::readFile(const std::string &path) {
    // Not through a link: the file checked is the file read.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const char *why = diagnostic::errorText(errno);
        refuse(path, why != nullptr ? why : "cannot open");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) refuse(path, "not a regular file");
    // Any group or other bit is enough: 0640 & 077 leaves 040.
    if ((st.st_mode & 077) != 0) {
        refuse(path, "mode " + modeText(st.st_mode) + " lets others read the password; chmod 600 " + path);
    }
    if (st.st_uid != ::geteuid()) refuse(path, "owned by another user");
    if (st.st_size > 4096) refuse(path, "longer than 4096 bytes");

    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            refuse(path, "cannot read");
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    Credentials c;
    bool user = false, pass = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line may lack its newline; at then passes the end and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The prefix must start the line. The value is all that follows, spaces included, and a
        // repeated line replaces the earlier one.
        if (line.rfind("username=", 0) == 0) {
            c.username = line.substr(9);
            user = true;
        } else if (line.rfind("password=", 0) == 0) {
            c.password = line.substr(9);
            pass = true;
        }
    }
    // An empty password is accepted if its line is there; an empty username is not.
    if (!user || c.username.empty()) refuse(path, "no username= line");
    if (!pass) refuse(path, "no password= line");
    return c;
}
