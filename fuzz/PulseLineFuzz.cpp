// The reading of pulsemeter's lines that lumiro-web's live pulse rests on, on any bytes: a line is one kind
// or other, every number it gives is finite, and a line of another kind gives none.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/FuzzFile.h"
#include "protocol/PulseLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);
    using protocol::PulseLine;
    const PulseLine p = PulseLine::parse(line);
    for (double v : {p.timeS, p.count, p.ibiMs, p.bpm, p.sdnnMs, p.rmssdMs, p.beats})
        FUZZ_EXPECT(std::isfinite(v));
    if (p.kind == PulseLine::Kind::other || p.kind == PulseLine::Kind::noFinger) {
        FUZZ_EXPECT(p.timeS == 0.0 && p.count == 0.0 && p.ibiMs == 0.0 && p.bpm == 0.0);
    }
    return 0;
}
