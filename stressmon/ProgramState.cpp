#include "stressmon/ProgramState.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "protocol/FileNames.h"
#include "tickio/Diagnostic.h"

namespace {

FileDescriptor emptyWhiteFile() {
    // Never through a link: in a folder others may write, it would empty the file it points at.
    FileDescriptor fd(
        ::open(protocol::file::white, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) diagnostic::noteErrno(std::string("open ") + protocol::file::white, errno);
    return fd;
}

}  // namespace

ProgramState::ProgramState()
    : fir(protocol::file::coefficients, 0),
      firWhite(protocol::file::coefficients, 0),
      statustxt(protocol::file::status),
      usernametxt(protocol::file::userName),
      userstxt(protocol::file::users),
      exittxt(protocol::file::exit),
      sessiontxt(protocol::file::session),
      configtxt(protocol::file::config),
      whitetxt(emptyWhiteFile()),
      eventlogtxt(protocol::file::eventLog) {}
