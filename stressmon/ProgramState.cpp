#include "stressmon/ProgramState.h"

#include <fcntl.h>

#include <cerrno>

#include "tickio/Diagnostic.h"

namespace {

constexpr char coefficientFile[] = "coeffnoise.dat";

FileDescriptor emptyWhiteFile() {
    FileDescriptor fd(::open("white.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) diagnostic::noteErrno("open white.txt", errno);
    return fd;
}

}  // namespace

ProgramState::ProgramState()
    : fir(coefficientFile, 0),
      firWhite(coefficientFile, 0),
      statustxt("status.txt"),
      usernametxt("username.txt"),
      userstxt("users.txt"),
      exittxt("exit.txt"),
      sessiontxt("session.txt"),
      configtxt("config.txt"),
      whitetxt(emptyWhiteFile()),
      eventlogtxt("eventlog.txt") {}
