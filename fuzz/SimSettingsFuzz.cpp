// The simulator's settings on any LUMIRO_SIM text: parsed within their bounds, or refused
// with std::invalid_argument.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/FuzzFile.h"
#include "simulator/SimSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    // The input carries no terminating zero, so size bounds the text.
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const SimSettings s = SimSettings::parse(text);
        // A NaN fails both comparisons, so a two-sided bound catches it without isfinite.
        FUZZ_EXPECT(s.lux >= 0.0 && s.lux <= 1e6);
        FUZZ_EXPECT(s.bpm > 0.0 && s.bpm <= 600.0);
        FUZZ_EXPECT(s.depth >= 0.0 && s.depth <= 1.0);
        FUZZ_EXPECT(s.white >= 0.0 && s.white <= 100.0);
        FUZZ_EXPECT(s.noise >= 0.0 && s.noise <= 65535.0);
        FUZZ_EXPECT(s.rate > 0.0 && s.rate <= 1e6);
        // With no upper bound here, infinity would pass >= 0.0 alone; isfinite stops it.
        FUZZ_EXPECT(std::isfinite(s.failAfter.amount) && s.failAfter.amount >= 0.0);
        FUZZ_EXPECT(std::isfinite(s.failFor.amount) && s.failFor.amount >= 0.0);
    } catch (const std::invalid_argument &) {
    }
    // Reached after a refusal too; an exception of another type escapes and ends the run.
    return 0;
}
