// lumiro-lab: the lab view. Follows every station on the MQTT broker and serves a page that
// shows them all live, with each station's detail a click away.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "lumiro-lab/LabBoard.h"
#include "lumiro-lab/LabOptions.h"
#include "lumiro-lab/LabServer.h"
#include "lumiro-lab/LabSubscriber.h"
#include "tickio/Diagnostic.h"
#include "webguard/PageAddress.h"
#include "webguard/Token.h"

namespace {

// Returns the exit status, so main() can report and end in one statement.
int fail(const std::string &text) {
    diagnostic::note("lumiro-lab", text);
    return 1;
}

// unique_ptr calls its deleter only for a pointer that is not null, so fclose() never gets one.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char *argv[]) {
    LabOptions options;
    try {
        options = LabOptions::parse(argc, argv);
    } catch (const std::invalid_argument &e) {
        return cli::refuse(LabOptions::program, e.what());
    }
    if (options.standard != cli::Standard::none) return cli::answer(LabOptions::program, options.standard);

    MqttClient::Settings settings;
    try {
        settings = options.clientSettings("lumiro-lab");
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    // An MQTT broker keeps a session under its client id, so the name must be the same at every
    // start to find the waiting messages. User "ann" gives "lumiro-lab-ann".
    settings.clientId =
        options.clientId.empty() ? "lumiro-lab-" + settings.credentials.username : options.clientId;

    std::string tok, tokenProblem;
    if (!token::obtain(options.tokenFile, tok, tokenProblem)) return fail(tokenProblem);

    std::unique_ptr<std::FILE, FileCloser> record;
    if (!options.record.empty()) {
        // Mode "a" adds to an existing record, and "e" closes the descriptor on exec.
        record.reset(std::fopen(options.record.c_str(), "ae"));
        if (!record) return fail("open " + options.record + ": " + diagnostic::errorText(errno));
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the client and the stopper thread are made, since a thread inherits its
    // maker's mask. A thread with SIGINT open would let the signal end the process before
    // sigtimedwait() could take it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        LabBoard board;
        // Called on the MQTT client's one thread, in the order the messages are taken.
        auto keep = [&record](const LabBoard::Taken &t) {
            if (!record) return;
            std::fprintf(record.get(), "%s\t%llu\t%s\t%lld\t%s\n", t.message.station.c_str(),
                         static_cast<unsigned long long>(t.message.seq), t.message.kind.c_str(),
                         static_cast<long long>(t.latencyMs), t.message.line.c_str());
            std::fflush(record.get());
        };
        // keep holds a reference to record, which is declared outside this block and so outlives
        // the subscriber that calls it.
        LabSubscriber subscriber(settings, board, keep);
        LabServer server(board, RequestGuard("lumiro-lab", tok, HostCheck(options.address, options.hosts)));
        std::string problem;
        // Bound before the subscriber starts, so an address that can't be had ends the program
        // before it connects.
        if (!server.bind(options.address, options.port, problem)) return fail(problem);
        subscriber.start();
        std::printf("lumiro-lab: open %s\n",
                    webguard::pageAddress(options.address, server.port(), tok).c_str());
        // Into a pipe, stdout is fully buffered: unflushed, the address could stay unseen while
        // the server runs.
        std::fflush(stdout);

        std::atomic<bool> served{false};
        std::thread stopper([&] {
            const timespec look{0, 250L * 1000 * 1000};
            // Each wait lasts at most 250 ms. A time-out gives -1 and leads to look(); a signal
            // gives its number, above 0, and ends the loop, as do a refusal and served.
            while (!served && !subscriber.refused() && sigtimedwait(&stopSignals, nullptr, &look) < 0) {
                subscriber.look();
            }
            server.stop();
        });
        server.run();
        // If run() returns without the stopper's call, this flag ends its loop; otherwise join()
        // would wait for a signal.
        served = true;
        stopper.join();
        if (subscriber.refused()) return 1;
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    return 0;
}
