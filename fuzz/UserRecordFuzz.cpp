// The user records on any "users.txt" and any name: the lookup never fails, and a record
// appended for a name that may have one is always found again.
#include <cstdint>
#include <string>

#include "fuzz/FuzzFile.h"
#include "stressmon/UserStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    // The first byte gives the name's length, the name follows, the rest is the file.
    if (size == 0) return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0] % 80, size - 1);
    const std::string name(reinterpret_cast<const char *>(data + 1), nameLength);
    const std::string &path = fuzzFile("users.txt");
    writeFuzzFile(path, data + 1 + nameLength, size - 1 - nameLength);

    const UserStore store(path);
    std::size_t others = 0;
    (void)store.lookup(name, [&] { ++others; });
    if (UserStore::nameProblem(name) == nullptr) {
        FUZZ_EXPECT(store.append(name, {99, 98, 97}));
        FUZZ_EXPECT(store.lookup(name, [] {}).has_value());
    }
    return 0;
}
