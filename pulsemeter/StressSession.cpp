/*
 * Takes a stress reading at each step of the beats' clock, or gathers a rest's readings into the
 * user's baseline. The constructor makes the folders, opens the CSV and RR files as a pair and,
 * for a session, loads the baseline; ready() tells whether the files opened. From then on beat,
 * noFinger and noPulse feed the window and at() reads it, so the beats up to a time must be handed
 * over before at() is called for that time. finish() writes a file only for a rest. Lines and rows
 * go out through keep, with one failure flag for each output.
 */
#include "pulsemeter/StressSession.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "protocol/StressFiles.h"
#include "protocol/StressLine.h"
#include "pulsemeter/BeatThresholds.h"
#include "tickio/Diagnostic.h"
#include "tickio/TickOutput.h"

static_assert(StressWindow::minQuality == beat_thresholds::trustedQuality,
              "the stress figure trusts the beats the variability summary trusts");

namespace stress_files = protocol::stress_files;
using protocol::StressLine;

namespace {

// The reading of the window at timeS, against the baseline when there is one.
StressLine lineOf(double timeS, const StressWindow::Reading &r, const Baseline *baseline) {
    StressLine s;
    s.timeS = timeS;
    s.windowS = StressWindow::windowS;
    s.quality = r.quality;
    s.intervals = r.figures.intervals;
    // A withheld reading still carries its time, quality and interval count; the figures stay at
    // their defaults, and the text gives the reason.
    if (!r.shown()) {
        s.kind = StressLine::Kind::withheld;
        s.text = StressWindow::reason(r.withheld);
        return s;
    }
    s.kind = StressLine::Kind::reading;
    s.rmssdMs = r.figures.rmssdMs;
    s.lnRmssd = r.figures.lnRmssd;
    s.sdnnMs = r.figures.sdnnMs;
    s.stressIndex = r.figures.stressIndex;
    s.sqrtStressIndex = r.figures.sqrtStressIndex;
    s.rateBpm = r.figures.rateBpm;
    // at() passes null when no baseline is kept, which includes the whole of a rest, since the
    // constructor loads one only for a session.
    if (baseline != nullptr) {
        s.hasRelative = true;
        s.relative = baseline->relative(r.figures);
    }
    return s;
}

StressLine said(StressLine::Kind kind, std::string text = {}) {
    StressLine s;
    s.kind = kind;
    s.text = std::move(text);
    return s;
}

bool makeFolder(const std::string &path) {
    // mkdir makes only the last part of a path, so the store folder must exist and the constructor
    // makes the outer folder before the user's. One left by an earlier session (EEXIST) counts as
    // made.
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
    // Either return here leaves both descriptors invalid, so ready() is false; beat() and at()
    // check them before they write.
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
            // Only a CSV name already taken moves on to the next suffix: a second session in the
            // same second gets "-2.csv" and "-2-rr.txt". Any other error would meet the next name
            // too, so it ends the attempt.
            if (errno == EEXIST) continue;
            diagnostic::noteErrno("open " + csvPath, errno);
            return false;
        }
        rr = createNew(rrPath);
        if (rr.valid()) {
            say(said(StressLine::Kind::session, stress_files::sessionName(settings.startUnix) + suffix)
                    .format());
            return true;
        }
        diagnostic::noteErrno("open " + rrPath, errno);
        // The two files exist together or not at all: without its RR file the CSV is closed and
        // removed, and ready() stays false.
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
        say(said(StressLine::Kind::noBaseline).format());
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string problem;
    std::optional<Baseline> b = Baseline::parse(text.str(), &problem);
    // A file that parses but names another user is refused like an unreadable one. The session
    // goes on in either case, with kept empty and its readings without relative figures.
    if (b && b->user != settings.user) problem = "it is " + b->user + "'s";
    if (!problem.empty()) {
        diagnostic::note("read " + path, problem);
        say(said(StressLine::Kind::noBaseline).format());
        return;
    }
    kept = std::move(b);
    StressLine used = said(StressLine::Kind::baseline, kept->date);
    used.rmssdMs = kept->rmssdMs;
    used.rateBpm = kept->rateMean;
    used.windows = kept->windows;
    say(used.format());
}

void StressSession::beat(const BeatInfo &b) {
    report.beat(b);
    // The window is given every beat, normal or not, with its quality; the builder's count and the
    // RR file take the normal intervals only.
    window.beat(b.timeS, b.ibiMs, b.quality, b.normal);
    if (!b.normal) return;
    builder.interval();
    char line[32];
    // One interval a line in whole milliseconds: 812.6 is written as 813.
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
    // Readings fall on the grid of steps, not at timeS, and a late call catches up: with 5 s steps
    // a first call at 12.3 gives the readings for 5 and 10 and leaves 15 as the next.
    while (timeS >= nextReadingS) {
        const StressWindow::Reading r = window.reading(nextReadingS);
        if (settings.baselineS > 0.0) builder.add(r);
        const StressLine line = lineOf(nextReadingS, r, kept ? &*kept : nullptr);
        say(line.format());
        if (csv.valid()) keep(csv.get(), line.csvRow(), csvPath.c_str(), csvFailed);
        nextReadingS += StressWindow::stepS;
    }
}

int StressSession::finish(bool complete) {
    if (settings.baselineS <= 0.0) return 0;
    // A rest cut short or with too few readings returns before any file is touched, so an earlier
    // baseline stays in force.
    if (!complete) {
        say(said(StressLine::Kind::baselineNotKept, "the rest was cut short").format());
        return 1;
    }
    const std::optional<Baseline> b =
        builder.result(settings.user, stress_files::isoDate(settings.startUnix), settings.baselineS);
    if (!b) {
        say(said(StressLine::Kind::baselineNotKept, std::to_string(builder.windows()) +
                                                        " trusted readings, " +
                                                        std::to_string(Baseline::minWindows) + " needed")
                .format());
        return 1;
    }
    // Written whole beside the old one, then put in its place: a baseline is never half there.
    const std::string path = stress_files::baselinePath(settings.store, settings.user);
    // In the same folder, hence on the same file system, as rename needs. One left by a run that
    // died would make createNew fail on O_EXCL, so it is removed first.
    const std::string fresh = path + ".new";
    ::unlink(fresh.c_str());
    FileDescriptor out = createNew(fresh);
    bool failed = !out.valid();
    if (failed) diagnostic::noteErrno("open " + fresh, errno);
    const std::string text = b->format();
    // The fsync comes before the rename, so that the baseline's name does not come to stand for
    // data that never reached the disc.
    if (!failed && (!writeAll(out.get(), text.data(), text.size()) || ::fsync(out.get()) != 0)) {
        diagnostic::noteErrno("write " + fresh, errno);
        failed = true;
    }
    out.reset();
    if (!failed && ::rename(fresh.c_str(), path.c_str()) != 0) {
        diagnostic::noteErrno("rename " + fresh, errno);
        failed = true;
    }
    // Whichever step failed, the old baseline has not been replaced; only the new file is cleared
    // away.
    if (failed) {
        ::unlink(fresh.c_str());
        say(said(StressLine::Kind::baselineNotKept, "it could not be written").format());
        return 1;
    }
    StressLine done = said(StressLine::Kind::baselineKept);
    done.rmssdMs = b->rmssdMs;
    done.lnRmssd = b->lnRmssdMean;
    done.rateBpm = b->rateMean;
    done.stressIndex = b->stressIndex;
    done.windows = b->windows;
    done.intervals = b->intervals;
    done.quality = b->quality;
    say(done.format());
    return 0;
}

void StressSession::say(const std::string &line) {
    keep(console, line, "standard output", consoleFailed);
}

// The flag silences later diagnostics, not the writes: each call still tries. As every output has
// its own flag, a closed console does not hide a failing CSV.
void StressSession::keep(int fd, const std::string &text, const char *what, bool &failed) {
    // Said once: a closed pipe or a full disc will not mend itself line by line.
    if (!writeAll(fd, text.data(), text.size()) && !failed) {
        diagnostic::noteErrno(std::string("write ") + what, errno);
        failed = true;
    }
}
