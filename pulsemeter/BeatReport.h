#pragma once

#include <cstddef>
#include <string>

#include "pulsemeter/HrvSummary.h"
#include "pulsemeter/PulseListener.h"
#include "tickio/FileDescriptor.h"

// What the pulse meter tells its user: one line per beat, the heart-rate
// variability every report period, "no finger", "no pulse" and "sensor read failed" on standard output, and
// the beats in a CSV file for plotting. Each line is formatted whole and handed to the kernel in one write,
// so a tick interrupting the main loop never splits a line. Owns the CSV file.
class BeatReport : public PulseListener {
public:
    static constexpr const char *csvHeader = "time_s,ibi_ms,bpm,quality,flag";

    // Opens (empties) the CSV file and writes its header. A file that cannot be
    // opened is reported on standard error; the console lines go on without it.
    BeatReport(const std::string &csvPath, int consoleFd = 1);
    BeatReport(const BeatReport &) = delete;
    BeatReport &operator=(const BeatReport &) = delete;
    ~BeatReport() override;

    void beat(const BeatInfo &beat) override;
    void hrv(const HrvSummary::Figures &figures) override;
    void noFinger() override;
    void noPulse() override;

    // A read failed on the bus: "sensor read failed", once until a read succeeds again.
    void readFailed();
    // A read succeeded.
    void readSucceeded() { busFailing = false; }
    // Some line could not be kept: the console or the CSV file refused it (said on standard error).
    // A CSV file that could not be opened keeps nothing either.
    bool linesLost() const { return consoleFailed || csvFailed || !csv.valid(); }

    static std::size_t formatBeat(char *line, std::size_t size, const BeatInfo &beat);
    // The CSV row adds the beat's quality and a flag: "irregular" (left out of the variability),
    // "poor" (quality below the trusted figure) or nothing.
    static std::size_t formatCsvRow(char *line, std::size_t size, const BeatInfo &beat);
    static const char *flag(const BeatInfo &beat);
    static std::size_t formatHrv(char *line, std::size_t size, const HrvSummary::Figures &figures);

private:
    void emit(int fd, const char *line, std::size_t length, const char *what);

    int console;
    FileDescriptor csv;
    std::string csvName;
    bool consoleFailed = false;
    bool csvFailed = false;
    bool busFailing = false;
};
