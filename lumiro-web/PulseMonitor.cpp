/*
 * Runs one pulsemeter as a child program and turns its output lines into a status and three
 * bounded lists that readers poll. start() clears the last run's results and launches the child;
 * take() then sorts each line into the pulse state or, through takeStress(), the stress figure,
 * until onEnd() marks the run over. The child's callbacks and the readers share this data under
 * the mutex. The child itself is outside the mutex, so start() and stop() must not overlap.
 */
#include "lumiro-web/PulseMonitor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "protocol/PulseLine.h"
#include "protocol/StressFiles.h"
#include "protocol/StressLine.h"
#include "stress/UserName.h"

namespace stress_files = protocol::stress_files;

namespace {

// Cuts to the newest max items first and drops those already seen after that. With seq 1 to 10
// held, max 3 and seq 5 the result is 8, 9, 10: a reader that fell behind loses 6 and 7 rather
// than getting them later.
template <typename T>
std::vector<T> after(const std::deque<T> &items, uint64_t seq, std::size_t max) {
    std::vector<T> out;
    auto from = items.begin();
    if (items.size() > max) from = items.end() - static_cast<std::ptrdiff_t>(max);
    for (auto it = from; it != items.end(); ++it) {
        if (it->seq > seq) out.push_back(*it);
    }
    return out;
}

}  // namespace

PulseMonitor::PulseMonitor(Settings s) : settings(std::move(s)) {}

PulseMonitor::~PulseMonitor() {
    if (child) child->stop();
}

Answer PulseMonitor::start() {
    return start(Run{});
}

Answer PulseMonitor::start(const Run &run) {
    if (running()) return Answer::ok("the pulse meter runs");
    // Checked here as well as by callers, because the name becomes a program argument and part of
    // a folder path.
    if (!run.user.empty() && !userNameProblem(run.user).empty())
        return Answer::refuse(Answer::Kind::invalid, userNameProblem(run.user));
    if (::mkdir(settings.folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return Answer::refuse(Answer::Kind::failed, "mkdir " + settings.folder + ": " + std::strerror(errno));
    }
    // A run that ended by itself still has its ChildProgram. It is stopped before the results are
    // cleared, and without the mutex, which take() and onEnd() lock.
    if (child) child->stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // nextSeq is not set back. A reader whose last item was 900 can go on asking for what
        // follows 900 and gets the new run's items, which are numbered from 901.
        state = Status{};
        state.stress.user = run.user;
        state.stress.resting = run.baseline;
        samples.clear();
        beatList.clear();
        stressPoints.clear();
    }
    std::vector<std::string> args{"--samples", "-"};
    if (!run.user.empty()) {
        args.insert(args.end(), {"--user", run.user, "--store", settings.store});
        // The length is cut to whole seconds: 90.7 is passed as "90".
        if (run.baseline)
            args.insert(args.end(), {"--baseline", std::to_string(static_cast<int>(run.baselineS))});
        else
            args.emplace_back("--stress");
    }
    child = std::make_unique<ChildProgram>(
        settings.program, args, settings.folder, [this](const std::string &line) { take(line); },
        [this] { onEnd(); });
    std::string problem;
    if (!child->start(problem)) return Answer::refuse(Answer::Kind::failed, problem);
    std::lock_guard<std::mutex> lock(mutex);
    state.running = true;
    return Answer::ok("the pulse meter runs");
}

Answer PulseMonitor::stop() {
    // A stop that finds nothing running is out of order, as a session ended twice is.
    if (!running()) return Answer::refuse(Answer::Kind::conflict, "the pulse meter is not running");
    // Called without the mutex, since onEnd() needs it to record the end.
    if (child) child->stop();
    std::lock_guard<std::mutex> lock(mutex);
    state.running = false;
    return Answer::ok("the pulse meter stopped");
}

bool PulseMonitor::running() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state.running;
}

PulseMonitor::Status PulseMonitor::status() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
}

std::vector<PulseMonitor::Sample> PulseMonitor::samplesAfter(uint64_t seq, std::size_t max) const {
    std::lock_guard<std::mutex> lock(mutex);
    return after(samples, seq, max);
}

std::vector<PulseMonitor::Beat> PulseMonitor::beatsAfter(uint64_t seq, std::size_t max) const {
    std::lock_guard<std::mutex> lock(mutex);
    return after(beatList, seq, max);
}

std::vector<PulseMonitor::StressPoint> PulseMonitor::stressAfter(uint64_t seq, std::size_t max) const {
    std::lock_guard<std::mutex> lock(mutex);
    return after(stressPoints, seq, max);
}

// Built from the current run's state, so the next start() makes it empty again until that run
// names a session.
std::string PulseMonitor::stressFile(const char *ending) const {
    std::lock_guard<std::mutex> lock(mutex);
    const Stress &s = state.stress;
    // Both names passed their checks when they came: the user at the start, the stem here.
    const std::string name = s.session + ending;
    if (s.user.empty() || !stress_files::isSessionFile(name)) return {};
    return stress_files::userFolder(settings.store, s.user) + "/" + name;
}

void PulseMonitor::take(const std::string &line) {
    // Stress lines are tried first. takeStress() locks the mutex itself, and std::mutex is not
    // recursive, so this must stay above the lock below.
    if (const protocol::StressLine l = protocol::StressLine::parse(line);
        l.kind != protocol::StressLine::Kind::other) {
        takeStress(l);
        return;
    }
    using protocol::PulseLine;
    const PulseLine p = PulseLine::parse(line);
    std::lock_guard<std::mutex> lock(mutex);
    switch (p.kind) {
        case PulseLine::Kind::sample:
            // One counter numbers samples, beats and stress points alike, so numbers rise within a
            // list but may have gaps.
            samples.push_back({nextSeq++, p.timeS, p.count});
            if (samples.size() > keptSamples) samples.pop_front();
            break;
        case PulseLine::Kind::beat:
            beatList.push_back({nextSeq++, p.timeS, p.ibiMs, p.bpm});
            if (beatList.size() > keptBeats) beatList.pop_front();
            state.finger = true;
            state.known = true;
            state.bpm = p.bpm;
            ++state.beats;
            break;
        case PulseLine::Kind::hrv:
            state.sdnnMs = p.sdnnMs;
            state.rmssdMs = p.rmssdMs;
            state.hrvBeats = p.beats;
            break;
        case PulseLine::Kind::noFinger:
        case PulseLine::Kind::noPulse:
            // Only the finger goes: bpm and the beat count keep their last values, so readers must
            // look at finger before showing a rate as live.
            state.finger = false;
            state.known = true;
            break;
        case PulseLine::Kind::other:
            break;
    }
}

// Session and baseline lines set one text and return; a reading or a withheld line goes on to fill
// the figure and add a point.
void PulseMonitor::takeStress(const protocol::StressLine &l) {
    using Kind = protocol::StressLine::Kind;
    std::lock_guard<std::mutex> lock(mutex);
    Stress &s = state.stress;
    switch (l.kind) {
        case Kind::session:
            // The stem later becomes part of a path, so one that fails the check is ignored and
            // the former value stays.
            if (stress_files::isSessionFile(l.text + ".csv")) s.session = l.text;
            return;
        // The page's baseline state: "none", the date of the one used, or how the rest ended.
        case Kind::noBaseline:
            s.baseline = "none";
            return;
        case Kind::baseline:
            s.baseline = l.text;
            return;
        case Kind::baselineKept:
            // Needs at least ten characters from format(): substr(9) throws on fewer than nine,
            // and pop_back() must have one left to remove.
            s.baseline = l.format().substr(9);
            s.baseline.pop_back();
            return;
        case Kind::baselineNotKept:
            s.baseline = "not kept: " + l.text;
            return;
        case Kind::reading:
        case Kind::withheld:
            break;
        case Kind::other:
            return;
    }
    s.timeS = l.timeS;
    s.shown = l.kind == Kind::reading;
    // The numbers below are copied even from a withheld line, so they mean something only together
    // with shown and hasRelative.
    s.withheld = s.shown ? std::string() : l.text;
    s.hasRelative = l.hasRelative;
    s.relative = l.relative;
    s.rmssdMs = l.rmssdMs;
    s.lnRmssd = l.lnRmssd;
    s.stressIndex = l.stressIndex;
    s.rateBpm = l.rateBpm;
    s.quality = l.quality;
    s.intervals = l.intervals;
    // A withheld line still gives a point, so its time and quality stay in the list while NaN
    // marks the missing figures.
    stressPoints.push_back({nextSeq++, l.timeS, s.shown, s.shown && l.hasRelative ? l.relative : std::nan(""),
                            s.shown ? l.rmssdMs : std::nan(""), l.quality});
    if (stressPoints.size() > keptStressPoints) stressPoints.pop_front();
}

void PulseMonitor::onEnd() {
    // A run that ended as asked (a rest for a baseline, a set length) is no problem to show.
    const std::string ending = child->endedWell() ? std::string() : child->endingText();
    std::lock_guard<std::mutex> lock(mutex);
    // The rest of the status and the lists stay, so the last results can be read until the next
    // start().
    state.running = false;
    state.problem = ending;
}
