#include "pulsemeter/StressSession.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pulsemeter/BeatThresholds.h"
#include "stress/StressFiles.h"
#include "stress/StressLine.h"
#include "tickio/Diagnostic.h"
#include "tickio/TickOutput.h"

static_assert(StressWindow::minQuality == beat_thresholds::trustedQuality,
              "the stress figure trusts the beats the variability summary trusts");

namespace {

bool makeFolder(const std::string &path) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    diagnostic::noteErrno("mkdir " + path, errno);
    return false;
}

// A new file of ours: never one already there, never through a link.
FileDescriptor createNew(const std::string &path) {
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

}  // namespace

StressSession::StressSession(Settings s, PulseListener &inner, int consoleFd)
    : settings(std::move(s)), report(inner), console(consoleFd) {
    if (!makeFolder(settings.store + "/" + stress_files::folder) ||
        !makeFolder(stress_files::userFolder(settings.store, settings.user)))
        return;
    if (!openSessionFiles()) return;
    keep(csv.get(), std::string(StressLine::csvHeader) + "\n", csvPath.c_str(), csvFailed);
    if (settings.baselineS <= 0.0) loadBaseline();
}

StressSession::~StressSession() = default;

bool StressSession::openSessionFiles() {
    const std::string folder = stress_files::userFolder(settings.store, settings.user);
    const std::string stem = folder + "/" + stress_files::sessionName(settings.startUnix);
    // Two sessions begun in one second each get files of their own.
    for (int n = 1; n <= 9; ++n) {
        const std::string suffix = n == 1 ? "" : "-" + std::to_string(n);
        csvPath = stem + suffix + ".csv";
        rrPath = stem + suffix + "-rr.txt";
        csv = createNew(csvPath);
        if (!csv.valid()) {
            if (errno == EEXIST) continue;
            diagnostic::noteErrno("open " + csvPath, errno);
            return false;
        }
        rr = createNew(rrPath);
        if (rr.valid()) {
            say("session " + stress_files::sessionName(settings.startUnix) + suffix + "\n");
            return true;
        }
        diagnostic::noteErrno("open " + rrPath, errno);
        csv.reset();
        ::unlink(csvPath.c_str());
        return false;
    }
    diagnostic::note("open " + csvPath, "nine sessions begun in one second");
    return false;
}

void StressSession::loadBaseline() {
    const std::string path = stress_files::baselinePath(settings.store, settings.user);
    std::ifstream in(path);
    if (!in) {
        say("baseline none\n");
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string problem;
    std::optional<Baseline> b = Baseline::parse(text.str(), &problem);
    if (b && b->user != settings.user) problem = "it is " + b->user + "'s";
    if (!problem.empty()) {
        diagnostic::note("read " + path, problem);
        say("baseline none\n");
        return;
    }
    kept = std::move(b);
    char line[160];
    std::snprintf(line, sizeof line, "baseline %s rmssd %.1f rate %.1f windows %zu\n", kept->date.c_str(),
                  kept->rmssdMs, kept->rateMean, kept->windows);
    say(line);
}

void StressSession::beat(const BeatInfo &b) {
    report.beat(b);
    window.beat(b.timeS, b.ibiMs, b.quality, b.normal);
    if (!b.normal) return;
    builder.interval();
    char line[32];
    std::snprintf(line, sizeof line, "%ld\n", std::lround(b.ibiMs));
    if (rr.valid()) keep(rr.get(), line, rrPath.c_str(), rrFailed);
}

void StressSession::hrv(const HrvSummary::Figures &figures) {
    report.hrv(figures);
}

void StressSession::noFinger() {
    report.noFinger();
    window.fingerLost();
}

void StressSession::noPulse() {
    report.noPulse();
    window.pulseLost();
}

void StressSession::at(double timeS) {
    while (timeS >= nextReadingS) {
        const StressWindow::Reading r = window.reading(nextReadingS);
        if (settings.baselineS > 0.0) builder.add(r);
        const StressLine line = StressLine::of(nextReadingS, r, kept ? &*kept : nullptr);
        say(line.format());
        if (csv.valid()) keep(csv.get(), line.csvRow(), csvPath.c_str(), csvFailed);
        nextReadingS += StressWindow::stepS;
    }
}

int StressSession::finish(bool complete) {
    if (settings.baselineS <= 0.0) return 0;
    if (!complete) {
        say("baseline not kept: the rest was cut short\n");
        return 1;
    }
    const std::optional<Baseline> b =
        builder.result(settings.user, stress_files::isoDate(settings.startUnix), settings.baselineS);
    if (!b) {
        char line[128];
        std::snprintf(line, sizeof line, "baseline not kept: %zu trusted readings, %zu needed\n",
                      builder.windows(), Baseline::minWindows);
        say(line);
        return 1;
    }
    // Written whole beside the old one, then put in its place: a baseline is never half there.
    const std::string path = stress_files::baselinePath(settings.store, settings.user);
    const std::string fresh = path + ".new";
    ::unlink(fresh.c_str());
    FileDescriptor out = createNew(fresh);
    bool failed = !out.valid();
    if (failed) diagnostic::noteErrno("open " + fresh, errno);
    const std::string text = b->format();
    if (!failed && (!writeAll(out.get(), text.data(), text.size()) || ::fsync(out.get()) != 0)) {
        diagnostic::noteErrno("write " + fresh, errno);
        failed = true;
    }
    out.reset();
    if (!failed && ::rename(fresh.c_str(), path.c_str()) != 0) {
        diagnostic::noteErrno("rename " + fresh, errno);
        failed = true;
    }
    if (failed) {
        ::unlink(fresh.c_str());
        say("baseline not kept: it could not be written\n");
        return 1;
    }
    char line[192];
    std::snprintf(
        line, sizeof line,
        "baseline kept rmssd %.1f ln_rmssd %.3f rate %.1f si %.1f windows %zu intervals %zu quality %.2f\n",
        b->rmssdMs, b->lnRmssdMean, b->rateMean, b->stressIndex, b->windows, b->intervals, b->quality);
    say(line);
    return 0;
}

void StressSession::say(const std::string &line) {
    keep(console, line, "standard output", consoleFailed);
}

void StressSession::keep(int fd, const std::string &text, const char *what, bool &failed) {
    // Said once: a closed pipe or a full disc will not mend itself line by line.
    if (!writeAll(fd, text.data(), text.size()) && !failed) {
        diagnostic::noteErrno(std::string("write ") + what, errno);
        failed = true;
    }
}
