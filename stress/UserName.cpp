#include "stress/UserName.h"

namespace {

bool nameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string userNameProblem(const std::string &name) {
    if (name.empty()) return "a user name is needed";
    if (name.size() > maxUserNameLength) return "a user name has at most 32 characters";
    for (char c : name) {
        if (!nameCharacter(c)) return "a user name holds only letters, digits, _ and -";
    }
    return {};
}
