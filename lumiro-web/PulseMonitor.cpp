#include "lumiro-web/PulseMonitor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "protocol/PulseLine.h"

namespace {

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
    if (running()) return Answer::ok("the pulse meter runs");
    if (::mkdir(settings.folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return Answer::refuse(Answer::Kind::failed, "mkdir " + settings.folder + ": " + std::strerror(errno));
    }
    if (child) child->stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = Status{};
        samples.clear();
        beatList.clear();
    }
    child = std::make_unique<ChildProgram>(
        settings.program, std::vector<std::string>{"--samples", "-"}, settings.folder,
        [this](const std::string &line) { take(line); }, [this] { onEnd(); });
    std::string problem;
    if (!child->start(problem)) return Answer::refuse(Answer::Kind::failed, problem);
    std::lock_guard<std::mutex> lock(mutex);
    state.running = true;
    return Answer::ok("the pulse meter runs");
}

Answer PulseMonitor::stop() {
    // A stop that finds nothing running is out of order, as a session ended twice is.
    if (!running()) return Answer::refuse(Answer::Kind::conflict, "the pulse meter is not running");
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

void PulseMonitor::take(const std::string &line) {
    using protocol::PulseLine;
    const PulseLine p = PulseLine::parse(line);
    std::lock_guard<std::mutex> lock(mutex);
    switch (p.kind) {
        case PulseLine::Kind::sample:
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
            state.finger = false;
            state.known = true;
            break;
        case PulseLine::Kind::other:
            break;
    }
}

void PulseMonitor::onEnd() {
    const std::string ending = child->endingText();
    std::lock_guard<std::mutex> lock(mutex);
    state.running = false;
    state.problem = ending;
}
