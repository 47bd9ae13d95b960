// lumiro-web: the Lumiro page for a phone or a laptop. Runs stress sessions through stressmon
// and shows the live pulse through pulsemeter, one of them at a time, in one working folder.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "lumiro-web/FrontEnd.h"
#include "lumiro-web/WebOptions.h"
#include "lumiro-web/WebServer.h"
#include "tickio/FolderLock.h"
#include "webguard/PageAddress.h"
#include "webguard/Token.h"

namespace {

int fail(const std::string &text) {
    std::fprintf(stderr, "lumiro-web: %s\n", text.c_str());
    return 1;
}

std::string ownFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

// The coeffnoise.dat beside the programs: installed, or in the build.
std::string defaultCoefficients(const std::string &binDir) {
    return binDir + "/../share/lumiro/coeffnoise.dat";
}

// A program the server runs that is not there is said at start, though it serves on: the
// page can still offer the other one.
void noteMissingProgram(const std::string &path, const char *needs) {
    if (::access(path.c_str(), X_OK) == 0) return;
    std::fprintf(stderr,
                 "lumiro-web: cannot run %s: %s; %s will not start (--bin names the programs' folder)\n",
                 path.c_str(), std::strerror(errno), needs);
}

}  // namespace

int main(int argc, char *argv[]) {
    WebOptions options;
    try {
        options = WebOptions::parse(argc, argv);
    } catch (const std::invalid_argument &e) {
        return cli::refuse(WebOptions::program, e.what());
    }
    if (options.standard != cli::Standard::none) return cli::answer(WebOptions::program, options.standard);

    char dir[PATH_MAX];
    struct stat st {};
    if (::realpath(options.dir.c_str(), dir) == nullptr || ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail("no working folder " + options.dir);
    }
    // One server a folder: two would each start a stressmon there, and the second is refused.
    const FolderLock folderLock(std::string(dir) + "/lumiro-web.lock",
                                "another lumiro-web serves this folder; stop it first");
    if (!folderLock.held()) return fail(folderLock.problem());
    std::string tok, tokenProblem;
    if (!token::obtain(options.tokenFile, tok, tokenProblem)) return fail(tokenProblem);
    // A filter named on the command line that cannot be read is said now, not at the first session.
    if (!options.coefficients.empty() && ::access(options.coefficients.c_str(), R_OK) != 0) {
        return fail("cannot read the coefficients " + options.coefficients + ": " + std::strerror(errno));
    }
    const std::string binDir = options.binDir.empty() ? ownFolder() : options.binDir;

    // Stop signals are taken by one thread below; every other thread, children's readers
    // included, is born with them blocked. Writes to a page that went away fail, not kill.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    FrontEnd::Settings settings;
    settings.folder = dir;
    settings.stressmon = binDir + "/stressmon";
    settings.pulsemeter = binDir + "/pulsemeter";
    settings.coefficients = options.coefficients.empty() ? defaultCoefficients(binDir) : options.coefficients;
    FrontEnd front(settings);
    WebServer server(front, tok, HostCheck(options.address, options.hosts));
    std::string problem;
    if (!server.bind(options.address, options.port, problem)) return fail(problem);
    noteMissingProgram(settings.stressmon, "stress sessions");
    noteMissingProgram(settings.pulsemeter, "the live pulse");

    std::printf("lumiro-web: serving %s on %s:%d\n", dir, options.address.c_str(), server.port());
    std::printf("open %s\n", webguard::pageAddress(options.address, server.port(), tok).c_str());
    std::fflush(stdout);

    std::atomic<bool> served{false};
    std::thread stopper([&] {
        // Looks again now and then, so it also ends when the server ended by itself.
        const timespec look{0, 200L * 1000 * 1000};
        while (!served && sigtimedwait(&stopSignals, nullptr, &look) < 0) {
        }
        server.stop();
    });
    server.run();
    served = true;
    stopper.join();
    return 0;
}
