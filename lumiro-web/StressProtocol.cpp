/*
 * Drives stressmon as a child program through its control files and follows it by its output
 * lines. configure() and startSession() check the request, claim the activity with begin() and
 * leave the slow part to a worker thread, so they answer before the work is done and status()
 * tells how it went. The worker appends to the files and waits on `changed`, while onLine() and
 * onEnd() set the flags and counter it waits for, under `mutex`. The worker is joined outside that
 * lock, so the operations must come one at a time.
 */
#include "lumiro-web/StressProtocol.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "lumiro-web/RequestCheck.h"
#include "protocol/ConsoleWords.h"
#include "protocol/FileNames.h"
#include "protocol/ReadingLine.h"
#include "protocol/Requests.h"
#include "tickio/FolderLock.h"

namespace {

using namespace std::chrono_literals;

constexpr auto lockGrace = 3s;      // for a stressmon that is ending to let go of its folder
constexpr auto startTimeout = 20s;  // stressmon's start-up holds 3 s in its first tick
constexpr auto recordPoll = 50ms;

// Any failure of stat counts as absent, a folder that may not be searched included.
bool fileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool copyFile(const std::string &from, const std::string &to, std::string &problem) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        problem = "no " + std::string(protocol::file::coefficients) +
                  " in the working folder, and cannot read " + from;
        return false;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Flushed before the check, so a write that fails only when the buffer goes out, as on a full
    // disc, is still reported.
    out.flush();
    if (!out) {
        problem = "cannot write " + to;
        return false;
    }
    return true;
}

}  // namespace

// Each member here is built from the one before it, and members are initialised in the order of
// their declaration, so the class must declare settings, files and eventSummary in that order.
StressProtocol::StressProtocol(Settings s)
    : settings(std::move(s)), files(settings.folder), eventSummary(files.path(protocol::file::eventLog)) {}

// The order matters: quitting wakes a worker waiting on `changed`, the join waits until it has
// left the child alone, and only then is the child stopped. The flag is set under the mutex so
// that a worker about to wait can't miss it.
StressProtocol::~StressProtocol() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
    if (child) child->stop();
}

const char *StressProtocol::activityName(Activity a) {
    switch (a) {
        case Activity::idle:
            return "idle";
        case Activity::configuring:
            return "configuring";
        case Activity::sessionStarting:
            return "session-starting";
        case Activity::session:
            return "session";
    }
    return "idle";
}

Answer StressProtocol::configure(const std::string &name, double restS, double runS) {
    std::string problem = request_check::userNameProblem(name);
    if (problem.empty()) problem = request_check::phaseProblem("rest", restS);
    if (problem.empty()) problem = request_check::phaseProblem("run", runS);
    if (!problem.empty()) return Answer::refuse(Answer::Kind::invalid, problem);
    // Only an early answer; begin() looks again under the lock that also claims the activity.
    if (busy())
        return Answer::refuse(Answer::Kind::conflict, "another request is running; wait for it to end");
    // stressmon's lookups would keep finding the first record, so a second is refused.
    if (files.hasRecord(name)) {
        return Answer::refuse(Answer::Kind::conflict, name + " already has a record");
    }
    Answer a = begin(Activity::configuring, name);
    if (!a.done()) return a;
    // Cut to whole milliseconds: 1.5 s gives 1500. The checks above keep the result between 1000
    // and 600000, so the cast meets no NaN and no overflow.
    const auto rest = std::chrono::milliseconds(static_cast<long long>(restS * 1000));
    const auto run = std::chrono::milliseconds(static_cast<long long>(runS * 1000));
    // Runs on the worker after configure() has returned, so the name and times are captured by
    // value. The first step that fails ends the job; p then holds the reason, or stays empty when
    // pause() was cut short.
    runJob([this, name, rest, run](std::string &p) {
        if (!ensureRunning(p) || !files.appendUserName(name, p) || !request(protocol::mode::configure, p))
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            state.phase = "rest";
        }
        if (!files.appendConfig(protocol::phase::rest, p) || !pause(rest)) return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            state.phase = "run";
        }
        if (!files.appendConfig(protocol::phase::run, p) || !pause(run)) return false;
        // Counted from the end of the run phase, not from the request. The record is looked for
        // before the clock is, so one found on the last look still counts.
        const auto deadline = std::chrono::steady_clock::now() + settings.recordTimeout;
        while (!files.hasRecord(name)) {
            if (std::chrono::steady_clock::now() > deadline) {
                p = "stressmon added no record for " + name + " to users.txt";
                return false;
            }
            if (!pause(recordPoll)) return false;
        }
        return true;
    });
    return Answer::ok("configuring " + name);
}

Answer StressProtocol::startSession(const std::string &name) {
    const std::string problem = request_check::userNameProblem(name);
    if (!problem.empty()) return Answer::refuse(Answer::Kind::invalid, problem);
    if (busy())
        return Answer::refuse(Answer::Kind::conflict, "another request is running; wait for it to end");
    // stressmon would run the session with whatever values it last held.
    if (!files.hasRecord(name)) {
        return Answer::refuse(Answer::Kind::missing, name + " has no record; configure the user first");
    }
    Answer a = begin(Activity::sessionStarting, name);
    if (!a.done()) return a;
    // When this succeeds, runJob() turns sessionStarting into session and keeps the user name in
    // the state.
    runJob([this, name](std::string &p) {
        // The first exit line lets the session go on once stressmon has read it.
        return ensureRunning(p) && files.appendUserName(name, p) &&
               files.appendExit(protocol::sessionExit::goOn, p) && request(protocol::mode::session, p);
    });
    return Answer::ok("session for " + name);
}

Answer StressProtocol::setRecording(bool on) {
    // Held through the file writes, so onEnd() can't end the session between the check and the
    // appended lines.
    std::lock_guard<std::mutex> lock(mutex);
    if (state.activity != Activity::session) {
        return Answer::refuse(Answer::Kind::conflict, "no session is running");
    }
    // Asking for what is already so appends nothing.
    if (state.recording == on) return Answer::ok(on ? "recording" : "not recording");
    std::string p;
    // A recording stretch opens on a session line 1 read with an exit line 0, and closes on
    // the next session line that is not 1.
    namespace recording = protocol::recording;
    const bool written =
        on ? files.appendSession(recording::on, p) && files.appendExit(protocol::sessionExit::goOn, p)
           : files.appendSession(recording::off, p);
    if (!written) return Answer::refuse(Answer::Kind::failed, p);
    // Changed only once the writes went through, so after a refusal the same call tries again
    // instead of being answered as done.
    state.recording = on;
    return Answer::ok(on ? "recording" : "not recording");
}

Answer StressProtocol::endSession() {
    std::lock_guard<std::mutex> lock(mutex);
    if (state.activity != Activity::session) {
        return Answer::refuse(Answer::Kind::conflict, "no session is running");
    }
    std::string p;
    if (state.recording && !files.appendSession(protocol::recording::off, p))
        return Answer::refuse(Answer::Kind::failed, p);
    // Cleared before the next writes: if those fail, a second endSession() doesn't append the
    // closing line of the stretch again. When recording, a full run appends two off lines, one to
    // close the stretch and one to go with the exit line.
    state.recording = false;
    // A session line that does not record, with an exit line that ends the session.
    if (!files.appendSession(protocol::recording::off, p) || !files.appendExit(protocol::sessionExit::end, p))
        return Answer::refuse(Answer::Kind::failed, p);
    // Idle as soon as the lines are written, without waiting for stressmon to act on them. The
    // child and its timer go on, so the next request can use them without a new start.
    state.activity = Activity::idle;
    state.user.clear();
    return Answer::ok("session ended");
}

Answer StressProtocol::shutDown() {
    if (busy()) return Answer::refuse(Answer::Kind::conflict, "a stress request is running; end it first");
    // Joined without the mutex, which the worker takes to store its result. The child too is
    // stopped without it, as onLine() and onEnd() lock it.
    if (worker.joinable()) worker.join();
    if (child) child->stop();
    std::lock_guard<std::mutex> lock(mutex);
    state.running = false;
    // Makes the next ensureRunning() start a new child.
    timerStarted = false;
    return Answer::ok("stressmon stopped");
}

bool StressProtocol::busy() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state.activity != Activity::idle;
}

StressProtocol::Status StressProtocol::status() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
}

std::vector<EventSummary::UserEvents> StressProtocol::events() {
    // update() moves its read position and has no lock of its own, so calls take turns here. The
    // separate mutex keeps a long read of the log from holding up the child's lines and status().
    std::lock_guard<std::mutex> lock(eventsMutex);
    return eventSummary.update();
}

std::vector<StressProtocol::Reading> StressProtocol::readingsAfter(uint64_t seq, std::size_t max) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Reading> out;
    auto from = readings.begin();
    // Cut to the newest max before the seq test, so a reader far behind gets the latest readings
    // and misses those between.
    if (readings.size() > max) from = readings.end() - static_cast<std::ptrdiff_t>(max);
    for (auto it = from; it != readings.end(); ++it) {
        if (it->seq > seq) out.push_back(*it);
    }
    return out;
}

Answer StressProtocol::begin(Activity activity, const std::string &name) {
    // The last worker has set the state idle and is ending; it holds no lock we hold.
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> lock(mutex);
    // Tested and set under one lock. The activity is taken before the worker exists, so busy() is
    // true from here on.
    if (state.activity != Activity::idle) {
        return Answer::refuse(Answer::Kind::conflict, "another request is running; wait for it to end");
    }
    state.activity = activity;
    state.user = name;
    state.phase.clear();
    state.recording = false;
    state.problem.clear();
    return Answer::ok();
}

// Needs a worker that has been joined, which begin() sees to: assigning to a std::thread that is
// still joinable ends the program. The job runs without the mutex, since its steps lock it
// themselves, and the lock is taken only to store the result.
void StressProtocol::runJob(std::function<bool(std::string &)> job) {
    worker = std::thread([this, job = std::move(job)] {
        std::string problem;
        const bool ok = job(problem);
        std::lock_guard<std::mutex> lock(mutex);
        if (ok && state.activity == Activity::sessionStarting) {
            state.activity = Activity::session;
            return;
        }
        // An empty problem means a wait was cut short, either by the child's end, whose text is
        // used, or by the destructor. A configuration that succeeded stores an empty problem and
        // goes idle as well.
        if (!ok && problem.empty()) problem = childEnded && child ? child->endingText() : "stopped";
        state.problem = problem;
        state.activity = Activity::idle;
        state.user.clear();
        state.phase.clear();
        state.recording = false;
    });
}

bool StressProtocol::ensureRunning(std::string &problem) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A child is used again only once its timer has started. Otherwise whatever is left of it
        // is stopped and a new one started.
        if (child && state.running && timerStarted) return true;
    }
    if (child) child->stop();
    // A stressmon of someone else's here keeps its place in the control files: they stay as they
    // are. One that is only just ending (the last child's own, say, under a wrapper that died
    // first) lets go within moments.
    const std::string lockFile = files.path(protocol::file::lock);
    const auto giveUp = std::chrono::steady_clock::now() + lockGrace;
    while (FolderLock::takenAt(lockFile)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            problem = "another stressmon runs in this folder; stop it first";
            return false;
        }
        std::this_thread::sleep_for(recordPoll);
    }
    const std::string coefficients = files.path(protocol::file::coefficients);
    // Coefficients already in the folder are kept; the configured file only fills the gap.
    if (!fileExists(coefficients) && !copyFile(settings.coefficients, coefficients, problem)) return false;
    // Comes after the lock wait, so no other holder's files are emptied, and before the child
    // starts, so it begins with fresh ones.
    if (!files.emptyForFreshStart(problem)) return false;
    child = std::make_unique<ChildProgram>(
        settings.program, std::vector<std::string>{}, settings.folder,
        [this](const std::string &line) { onLine(line); }, [this] { onEnd(); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Reset before start(), because the child's callbacks may set these flags at once and a
        // later reset would wipe that out. nextSeq goes on, so readers' positions stay good across
        // a restart.
        timerStarted = false;
        childEnded = false;
        readings.clear();
    }
    if (!child->start(problem)) return false;
    std::unique_lock<std::mutex> lock(mutex);
    state.running = true;
    // On a timeout the child is left running. If its timer starts later, the next request uses it;
    // if not, the next request stops and replaces it.
    if (!changed.wait_for(lock, startTimeout, [this] { return timerStarted || childEnded || quitting; })) {
        problem = "stressmon did not start its timer";
        return false;
    }
    if (childEnded) {
        problem = child->endingText();
        return false;
    }
    // False here leaves the problem empty, and runJob() fills in a text.
    return !quitting;
}

bool StressProtocol::request(int mode, std::string &problem) {
    uint64_t before;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Noted before the status is written, so a pickup that comes right after the write counts.
        // With 4 before, the wait ends at 5.
        before = pickups;
    }
    if (!files.setStatus(mode, problem)) return false;
    bool taken;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The second test tells a pickup from the other reasons to wake. A child that took the
        // request and then ended still counts as taken here; the next pause() notices the end.
        taken = changed.wait_for(lock, settings.pickupTimeout, [&] {
            return pickups > before || childEnded || quitting;
        }) && pickups > before;
        if (!taken) problem = childEnded ? child->endingText() : "stressmon did not take the request";
    }
    std::string resetProblem;
    // Reset even when the request was not taken, so the mode doesn't stay in the file. A failed
    // reset is reported only after a pickup, so it can't replace the first reason.
    const bool reset = files.setStatus(protocol::mode::none, resetProblem);
    if (taken && !reset) problem = resetProblem;
    return taken && reset;
}

// Sleeps the full time unless the child ends or the object is going away. Other signals, such as a
// pickup, don't shorten it, because the condition is tested again at each wake. False means the
// job must stop.
bool StressProtocol::pause(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, time, [this] { return childEnded || quitting; });
    return !childEnded && !quitting;
}

void StressProtocol::onLine(const std::string &line) {
    unsigned als = 0, white = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (protocol::ReadingLine::parse(line, als, white)) {
        // No signal for a reading, as none of the waits looks at readings.
        readings.push_back({nextSeq++, als, white});
        if (readings.size() > keptReadings) readings.pop_front();
        return;
    }
    if (line == protocol::console::leftLoop) {
        // A counter rather than a flag, so request() can tell a new pickup from earlier ones
        // without resetting anything.
        ++pickups;
    } else if (line == protocol::console::timerStarted) {
        timerStarted = true;
    } else {
        return;
    }
    changed.notify_all();
}

void StressProtocol::onEnd() {
    const std::string ending = child->endingText();
    {
        std::lock_guard<std::mutex> lock(mutex);
        childEnded = true;
        state.running = false;
        timerStarted = false;
        // A session in stressmon's hands is over with it; a request on the worker ends there.
        if (state.activity == Activity::session) {
            state.activity = Activity::idle;
            state.user.clear();
            state.recording = false;
        }
        state.problem = ending;
    }
    // Wakes a worker in request(), pause() or the wait for the timer, which would otherwise sit
    // out its timeout.
    changed.notify_all();
}
