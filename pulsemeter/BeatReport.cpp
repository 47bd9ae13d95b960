/*
 * Turns beats, variability figures and finger, pulse or bus notices into text lines for the
 * console, and logs beats to a CSV file too. Lines with values are formatted into a stack buffer,
 * with the length returned by the formatter; the notices are fixed text. Each then goes through
 * emit, which keeps one failure flag per output, so trouble with the file leaves the console
 * going.
 */
#include "pulsemeter/BeatReport.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "protocol/PulseLine.h"
#include "pulsemeter/BeatThresholds.h"
#include "tickio/Diagnostic.h"
#include "tickio/TickOutput.h"

namespace {

long rounded(double v) {
    return std::lround(v);
}

// snprintf returns the length it wanted, not what it stored: 120 for a 96-byte buffer becomes 95,
// leaving out the terminator. An error (negative) gives an empty line. The size must not be 0, or
// size - 1 wraps.
std::size_t clamp(int n, std::size_t size) {
    if (n < 0) return 0;
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

}  // namespace

BeatReport::BeatReport(const std::string &csvPath, int consoleFd)
    : console(consoleFd),
      // Never through a link, which would overwrite whatever it points at.
      csv(::open(csvPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)),
      csvName(csvPath) {
    if (!csv.valid()) {
        diagnostic::noteErrno("open " + csvPath, errno);
        // The report still works without its file: beat() checks the descriptor before each row.
        return;
    }
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%s\n", csvHeader);
    emit(csv.get(), line, clamp(n, sizeof line), csvName.c_str());
}

BeatReport::~BeatReport() = default;

std::size_t BeatReport::formatBeat(char *line, std::size_t size, const BeatInfo &b) {
    return protocol::PulseLine::formatBeat(line, size, b.timeS, b.ibiMs, b.bpm);
}

// Irregular timing outranks poor shape; a beat with neither leaves the last column empty.
const char *BeatReport::flag(const BeatInfo &b) {
    if (!b.normal) return "irregular";
    return b.quality < beat_thresholds::trustedQuality ? "poor" : "";
}

// An irregular beat at 12.3456 s, 833.6 ms, 71.9 bpm and quality 0.876 gives
// "12.346,834,72,0.88,irregular".
std::size_t BeatReport::formatCsvRow(char *line, std::size_t size, const BeatInfo &b) {
    return clamp(std::snprintf(line, size, "%.3f,%ld,%ld,%.2f,%s\n", b.timeS, rounded(b.ibiMs),
                               rounded(b.bpm), b.quality, flag(b)),
                 size);
}

std::size_t BeatReport::formatHrv(char *line, std::size_t size, const HrvSummary::Figures &figures) {
    return protocol::PulseLine::formatHrv(line, size, figures.sdnnMs, figures.rmssdMs, figures.beats,
                                          figures.used, figures.quality, figures.trusted());
}

void BeatReport::beat(const BeatInfo &b) {
    char line[96];
    emit(console, line, formatBeat(line, sizeof line, b), "standard output");
    // Reuses the buffer, so the console line must be written first.
    if (csv.valid()) emit(csv.get(), line, formatCsvRow(line, sizeof line, b), csvName.c_str());
}

void BeatReport::hrv(const HrvSummary::Figures &figures) {
    char line[96];
    emit(console, line, formatHrv(line, sizeof line, figures), "standard output");
}

void BeatReport::noFinger() {
    const auto &line = protocol::PulseLine::noFingerLine;
    // The reference keeps the array's size; less 1 for its terminator.
    emit(console, line, sizeof line - 1, "standard output");
}

void BeatReport::noPulse() {
    const auto &line = protocol::PulseLine::noPulseLine;
    emit(console, line, sizeof line - 1, "standard output");
}

void BeatReport::readFailed() {
    // One notice per failing spell: further calls are silent while the flag is set.
    if (busFailing) return;
    busFailing = true;
    const auto &line = protocol::PulseLine::readFailedLine;
    emit(console, line, sizeof line - 1, "standard output");
}

void BeatReport::emit(int fd, const char *line, std::size_t length, const char *what) {
    bool &failed = fd == console ? consoleFailed : csvFailed;
    // Whole lines or none: a full disc or a file-size limit that takes part of one has it cut
    // back off. Said once; a closed pipe or a full disc will not mend itself line by line.
    if (!writeWholeOrNone(fd, line, length) && !failed) {
        // Taken before the strings below are built, as allocating may change errno.
        const char *why = diagnostic::errorText(errno);
        diagnostic::note(std::string("write ") + what, std::string(why != nullptr ? why : "unknown error") +
                                                           ", lines it cannot take whole are left out");
        failed = true;
    }
}
