// The simulator's trace reader on any file: light levels within bounds, replayed at any time
// within them, or refused with std::invalid_argument.
#include <cstdint>
#include <stdexcept>

#include "fuzz/FuzzFile.h"
#include "simulator/TraceLight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string &path = fuzzFile("trace.txt");
    writeFuzzFile(path, data, size);
    try {
        const TraceLight light(path, 1e6);
        FUZZ_EXPECT(!light.samples().empty());
        for (double seconds : {0.0, 0.5, 3.7, 86400.0 * 365 * 20}) {
            const double lux = light.lux(seconds);
            FUZZ_EXPECT(lux >= 0.0 && lux <= 1e6);
        }
    } catch (const std::invalid_argument &) {
    }
    return 0;
}
