#include "ProgramState.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "Console.h"

namespace {

constexpr char coefficientFile[] = "coeffnoise.dat";

FileDescriptor emptyWhiteFile() {
    FileDescriptor fd(::open("white.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) console::note(std::string("open white.txt: ") + std::strerror(errno));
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
