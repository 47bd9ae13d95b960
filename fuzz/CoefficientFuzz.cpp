// The coefficient loader on any "coeffnoise.dat": it loads finite coefficients or refuses with
// std::invalid_argument, and a loaded filter gives finite output for finite input.
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "fir1/Fir1.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string &path = fuzzFile("coeffnoise.dat");
    writeFuzzFile(path, data, size);
    try {
        Fir1 fir(path.c_str(), 0);
        FUZZ_EXPECT(fir.getTaps() > 0);
        // A unit impulse brings the coefficients out one by one.
        FUZZ_EXPECT(std::isfinite(fir.filter(1.0)));
        for (unsigned k = 1; k < fir.getTaps(); ++k) FUZZ_EXPECT(std::isfinite(fir.filter(0.0)));
    } catch (const std::invalid_argument &) {
    }
    return 0;
}
