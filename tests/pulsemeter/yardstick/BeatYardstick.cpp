// Prints the meter beside published beat detectors on the shared recordings (see Yardstick.h):
//   beat_yardstick [CLOCK [RECORDING [CHANGE]]]
// CLOCK: the chip's clock against nominal, 1 unless given (0.9 to 1.1); RECORDING: only that one
// ("BIDMC 03"; "all" for every one); CHANGE: the light and chip changed, as "noise=4,pulse=0.5"
// (see yardstick::parseChange). LUMIRO_SHOW_MISSES=1 lists each detector's missed and extra beats
// as it is scored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/pulsemeter/yardstick/Yardstick.h"
#include "tests/support/ScratchDir.h"

int main(int argc, char **argv) {
    const double clock = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string only = argc > 2 && std::string(argv[2]) != "all" ? argv[2] : "";
    yardstick::Change change;
    change.clock = clock;
    if (argc > 4 || !(clock >= 0.9 && clock <= 1.1) ||
        (argc > 3 && !yardstick::parseChange(argv[3], change))) {
        std::fprintf(stderr, "usage: beat_yardstick [CLOCK [RECORDING|all [CHANGE]]]\n");
        return 2;
    }
    ScratchDir dir;
    std::vector<yardstick::Row> rows;
    for (const yardstick::Recording &r : yardstick::sharedRecordings(dir.path(), change, only)) {
        if (r.conversions.empty()) {
            std::fprintf(stderr, "beat_yardstick: %s: no trace\n", r.name.c_str());
            return 1;
        }
        rows.push_back(yardstick::score(r));
    }
    std::fputs(yardstick::table(rows).c_str(), stdout);
    return 0;
}
