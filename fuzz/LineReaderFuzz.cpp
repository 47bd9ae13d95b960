// The control-file reader on any bytes, arriving in two parts: every line it gives is whole
// (no line end inside) and within the cap, and it gives no more lines than the bytes hold.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzFile.h"
#include "stressmon/LineReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string &path = fuzzFile("session.txt");
    const std::size_t firstPart = size == 0 ? 0 : data[0] % (size + 1);
    writeFuzzFile(path, data, firstPart);

    LineReader reader(path);
    std::size_t lines = 0;
    std::string line;
    const auto takeAll = [&] {
        while (reader.tryLine(line)) {
            ++lines;
            FUZZ_EXPECT(line.size() <= LineReader::lineCap);
            FUZZ_EXPECT(line.find('\n') == std::string::npos);
        }
    };
    takeAll();
    // The rest is appended, as the front-end appends.
    std::FILE *f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) __builtin_trap();
    if (size > firstPart) std::fwrite(data + firstPart, 1, size - firstPart, f);
    std::fclose(f);
    takeAll();
    std::size_t lineEnds = 0;
    for (std::size_t i = 0; i < size; ++i) lineEnds += data[i] == '\n';
    FUZZ_EXPECT(lines <= lineEnds);
    if (reader.takeUnfinishedLine(line)) FUZZ_EXPECT(line.find('\n') == std::string::npos);
    (void)protocol::parseControlValue(line);
    return 0;
}
