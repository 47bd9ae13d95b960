// lumiro-publish: a station of the lab. Reads what a Lumiro program prints, passes it on
// unchanged, and publishes each beat, hrv line, stress figure, event and session change to the
// lab's MQTT broker; nothing is lost while the broker is away.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>

#include "lab/SequenceFile.h"
#include "lab/StationLine.h"
#include "lumiro-publish/LineRelay.h"
#include "lumiro-publish/PublishOptions.h"
#include "lumiro-publish/RecordingWatch.h"
#include "lumiro-publish/StationPublisher.h"
#include "tickio/Diagnostic.h"

namespace {

// The type a signal handler may write while the main loop reads it.
volatile std::sig_atomic_t stopAsked = 0;

void askStop(int) {
    stopAsked = 1;
}

int fail(const std::string &text) {
    diagnostic::note("lumiro-publish", text);
    return 1;
}

// Wall time, as a steady clock's reading means nothing on another machine.
int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The spool is the station's own: made for its owner alone.
bool makeSpool(const std::string &dir, std::string &problem) {
    // A path that exists already is no failure here; the check below decides whether it will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "mkdir " + dir + ": " + diagnostic::errorText(errno);
        return false;
    }
    struct stat st {};
    // lstat() doesn't follow links, so a symbolic link is refused even when it leads to a folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = "spool " + dir + ": not a folder";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[]) {
    PublishOptions options;
    try {
        options = PublishOptions::parse(argc, argv);
    } catch (const std::invalid_argument &e) {
        return cli::refuse(PublishOptions::program, e.what());
    }
    if (options.standard != cli::Standard::none)
        return cli::answer(PublishOptions::program, options.standard);

    MqttClient::Settings settings;
    try {
        settings = options.clientSettings("lumiro-publish");
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    const std::string station = options.station.empty() ? settings.credentials.username : options.station;
    // Checked before the name becomes part of topics and the client id; in MQTT topics /, + and #
    // have meanings of their own.
    if (!StationMessage::validStation(station)) {
        return fail("station name '" + station + "': 1 to 32 of A-Z, a-z, 0-9, _ and -");
    }
    std::string problem;
    if (!makeSpool(options.spool, problem)) return fail(problem);
    // The spool's file name is built from this id, so another prefix would leave waiting messages
    // behind in the old file.
    settings.clientId = "lumiro-" + station;
    settings.spoolDir = options.spool;

    struct sigaction stop {};
    stop.sa_handler = askStop;  // no SA_RESTART: the wait for input ends at once
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        // Kept beside the spool because its numbers are the spool's keys.
        SequenceFile sequence(options.spool + "/sequence");
        StationPublisher publisher(settings, station, options.spoolMax);
        publisher.start();
        // Made after the publisher, whose wake descriptor it polls, so that news from the client
        // ends the wait for input.
        LineRelay relay(STDIN_FILENO, STDOUT_FILENO, publisher.wakeFd());
        RecordingWatch recording;
        auto send = [&](const std::string &kind, const std::string &line, nlohmann::json fields) {
            StationMessage m;
            m.station = station;
            m.kind = kind;
            // Every message takes a new number, and the spool sends in the order of these numbers.
            m.seq = sequence.next();
            m.timeMs = wallMs();
            m.line = line;
            m.fields = std::move(fields);
            publisher.publish(m);
        };
        auto take = [&](const std::string &line) {
            const StationLine s = StationLine::read(line);
            if (s.kind == StationLine::Kind::tick) {
                // Ticks themselves are not published: only the first after a quiet spell sends a
                // session message. The relay still copies each line to the output.
                if (recording.tick(RecordingWatch::Clock::now()))
                    send("session", line, {{"session", "recording"}});
            } else if (const char *level = StationLine::topicLevel(s.kind)) {
                send(level, line, s.fields);
            }
        };
        // The flag and the refusal are tested before more input is read. pump() also returns true
        // on a time-out or an interrupted wait, so the steps below run about once a second without
        // input.
        while (stopAsked == 0 && !publisher.refused() && relay.pump(std::chrono::milliseconds(1000), take)) {
            // No line caused this change, so the message carries an empty one. With the last tick
            // at 5.0 s, a pass at 5.4 s does nothing and the first at 6.0 s or later sends it.
            if (recording.ended(RecordingWatch::Clock::now())) send("session", "", {{"session", "idle"}});
            publisher.look();
        }
        if (publisher.refused()) return 1;
        // Converted after multiplying, so 2.5 s becomes 2500 ms and not 2000.
        const auto drain = std::chrono::milliseconds(static_cast<long long>(options.drainSeconds * 1000));
        const bool drained = publisher.drain(drain);
        // Asked again, as the refusal may come during the drain.
        if (publisher.refused()) return 1;
        // Not a failure: the messages stay in the spool and the exit status is still 0.
        if (!drained) {
            const std::size_t waiting = publisher.pending();
            diagnostic::note("lumiro-publish",
                             std::to_string(waiting) +
                                 (waiting == 1 ? " message waits in " : " messages wait in ") +
                                 options.spool + " for the broker; they go at the next start");
        }
        // After the drain, so "offline" follows the messages already handed over; without a
        // connection it does nothing.
        publisher.stop();
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    return 0;
}
