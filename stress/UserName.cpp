#include "stress/UserName.h"

#include "protocol/UserName.h"

// The rule itself is protocol::userName's, for a new user; the texts are the ones a user reads.
std::string userNameProblem(const std::string &name) {
    using Fault = protocol::userName::Fault;
    switch (protocol::userName::newNameFault(name)) {
        case Fault::none:
            return {};
        case Fault::empty:
            return "a user name is needed";
        case Fault::tooLong:
            return "a user name has at most 32 characters";
        default:
            return "a user name holds only letters, digits, _ and -";
    }
}
