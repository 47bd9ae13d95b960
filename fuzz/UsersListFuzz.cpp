// lumiro-web's reading of users.txt on any bytes: every record holds a name with no '/' or
// line end, within the reader's line cap, and the page's JSON of the names can always be made.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/FuzzFile.h"
#include "lumiro-web/ControlFiles.h"
#include "protocol/FileNames.h"

namespace {

// A folder of this process holding the users.txt under test; removed at exit.
const std::string &fuzzFolder() {
    static std::string folder = [] {
        char name[] = "/tmp/lumiro-fuzz-users-XXXXXX";
        if (::mkdtemp(name) == nullptr) __builtin_trap();
        return std::string(name);
    }();
    static const bool removedAtExit = std::atexit([] {
                                          ::unlink((folder + "/users.txt").c_str());
                                          ::rmdir(folder.c_str());
                                      }) == 0;
    (void)removedAtExit;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static const ControlFiles files(fuzzFolder());
    writeFuzzFile(files.path(protocol::file::users), data, size);
    nlohmann::json names = nlohmann::json::array();
    for (const auto &r : files.users()) {
        FUZZ_EXPECT(!r.name.empty() && r.name.size() <= LineFile::lineCap);
        FUZZ_EXPECT(r.name.find_first_of("/\n") == std::string::npos);
        names.push_back(r.name);
    }
    (void)names.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
